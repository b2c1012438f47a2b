// Runs before the program: a program that does not load, aborts or fails
// on an error of its own says so on the page (K.stopped in
// web_library.js), rather than leave the picture black or frozen.
Module['onAbort'] = function (what) { K.stopped(what); };
window.addEventListener('error', function (e) {
  if (e.error && e.error instanceof WebAssembly.RuntimeError) K.stopped(e.message);
});
window.addEventListener('unhandledrejection', function (e) {
  if (e.reason && e.reason instanceof WebAssembly.RuntimeError) K.stopped(String(e.reason.message || e.reason));
});
