// Runs in a page before the capture script: turns every site adapter's own reading of the page
// (and its site data) off, so the structural reader alone reads it. For measuring that reader.
globalThis.__murmuroAdaptersOff = true;
