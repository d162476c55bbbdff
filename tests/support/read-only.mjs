// Making a folder read-only in a test, even for a user whom permissions do not stop.
import { execFileSync } from 'node:child_process';
import { chmodSync } from 'node:fs';

/** Makes a folder read-only (or writable again); for root, with the immutable flag as well. */
export function setReadOnly(dir, readOnly) {
  const flag = () => {
    try {
      execFileSync('chattr', [readOnly ? '+i' : '-i', dir], { stdio: 'ignore' });
    } catch {
      // Without chattr (or for a user who may not use it), the permissions alone do it.
    }
  };
  // An immutable folder's permissions cannot change, so the flag comes off first and on last.
  if (!readOnly) flag();
  chmodSync(dir, readOnly ? 0o555 : 0o700);
  if (readOnly) flag();
}
