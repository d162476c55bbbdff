// Stands in for the capture script until its units are present in capture/.
(function () {
  if (window.top !== window || window.__murmuroInjected) return;
  window.__murmuroInjected = true;
})();
