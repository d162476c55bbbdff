// The page-wide link and keyboard handling.

import { closeTopDialog, toast } from './dialogs.js';
import { errorText, invoke } from './host.js';
import { showView } from './shell.js';

const EXTERNAL_WEB = /^https?:\/\//i;
const EXTERNAL_MAIL = /^mailto:/i;

/** Hands a clicked link to the user's browser or mail program. */
function onLinkClick(event) {
  const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (!link) return;
  const href = link.getAttribute('href');
  if (href === '#') return;
  event.preventDefault();
  if (EXTERNAL_WEB.test(href)) {
    invoke('open_external', { url: href }).catch((error) => toast(errorText(error), true));
  } else if (EXTERNAL_MAIL.test(href)) {
    invoke('open_external', { url: href }).catch(() => {});
  }
  // Any other address (a relative path, file:, javascript:) would leave the
  // app's page or run script, so it does nothing.
}

function onKeyDown(event) {
  if (event.key === 'Escape' && closeTopDialog()) {
    event.preventDefault();
    return;
  }
  if (!event.ctrlKey || event.altKey || event.metaKey) return;
  const key = event.key.toLowerCase();
  if (key === 'k') {
    event.preventDefault();
    showView('library');
  } else if (key === 'a' && event.shiftKey) {
    event.preventDefault();
    showView('ask');
  }
}

/** Installs the page-wide link and keyboard handling. */
export function installPageHandlers() {
  document.addEventListener('click', onLinkClick);
  document.addEventListener('keydown', onKeyDown);
}
