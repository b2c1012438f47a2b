// Runs before the program: a program that does not load, aborts or fails
// on an error of its own says so on the page (K.stopped in
// web_bridge.js), rather than leave the picture black or frozen.
Module['onAbort'] = function (what) {
  K.stopped(what);
};
window.addEventListener('error', function (e) {
  if (e.error && e.error instanceof WebAssembly.RuntimeError) K.stopped(e.message);
});
window.addEventListener('unhandledrejection', function (e) {
  if (e.reason && e.reason instanceof WebAssembly.RuntimeError) K.stopped(String(e.reason.message || e.reason));
});

// The program's code as the page's head compiled it while the page loaded.
// A server that gives the code under another type than application/wasm
// makes compiling while fetching fail: then it is fetched again and
// compiled from its bytes, as the loader itself would. A program that does
// not arrive at all says so through onAbort; an error of the program's
// own, once it runs, is not taken for one.
if (window.kupra2Compiling) {
  Module['instantiateWasm'] = function (imports, receiveInstance) {
    window.kupra2Compiling
      .then(
        function (module) {
          return WebAssembly.instantiate(module, imports).then(function (instance) {
            return { instance: instance, module: module };
          });
        },
        function () {
          return fetch('kupra2.wasm', { credentials: 'same-origin' })
            .then(function (response) {
              if (!response.ok) throw new Error('the server answered ' + response.status);
              return response.arrayBuffer();
            })
            .then(function (bytes) {
              return WebAssembly.instantiate(bytes, imports);
            });
        },
      )
      .then(
        function (result) {
          receiveInstance(result.instance, result.module);
        },
        function (e) {
          abort('kupra2.wasm could not be loaded: ' + e);
        },
      );
    return {};
  };
}
