// Runs before the program: the game's folder /kupra2 is kept in the
// browser's storage (IndexedDB, through Emscripten's IDBFS) and filled from
// it before main starts, so the game finds the KUPRA_2.DAT it saved last.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdir('/kupra2');
  FS.mount(IDBFS, {}, '/kupra2');
  addRunDependency('kupra2-files');
  FS.syncfs(true, function (err) {
    if (err) {
      const status = document.getElementById('status');
      if (status) status.textContent = 'The browser\'s storage cannot be read (' + err + '): the table lasts only as long as this page.';
    }
    removeRunDependency('kupra2-files');
  });
});
Module['onAbort'] = function (what) {
  const status = document.getElementById('status');
  if (status) status.textContent = 'The game stopped: ' + what;
};
