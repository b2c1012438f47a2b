// The game's files in the browser's storage as the game reads and saves
// them: the lock every tab of the page shares (Web Locks), the stored copy
// read again before the game reads a file, and a save written in one
// transaction under that lock. Its part of the page's object K
// (web_bridge.js says how the parts join) and the program's calls for its
// files.

mergeInto(LibraryManager.library, {
  $K: Object.assign(LibraryManager.library.$K, {
    lockWaitMs: 10000,
    locked: null, // {name, release} while this tab holds a file's lock
    saving: 0, // bumped by each save, so that a late reload is dropped

    // Takes the lock of a file that every tab of the page shares; resolves
    // with its release. Without Web Locks (a page not served over https)
    // the tab saves alone, as a game alone would.
    takeLock: function (name) {
      if (!navigator.locks) return Promise.resolve(function () {});
      return new Promise(function (resolve, reject) {
        const abort = new AbortController();
        const timer = setTimeout(function () {
          abort.abort();
        }, K.lockWaitMs);
        navigator.locks
          .request('kupra2 ' + name, { signal: abort.signal }, function () {
            clearTimeout(timer);
            return new Promise(function (release) {
              resolve(release);
            });
          })
          .catch(function (err) {
            clearTimeout(timer);
            reject(
              err && err.name === 'AbortError'
                ? new Error('another tab has been saving it for ' + K.lockWaitMs / 1000 + ' seconds')
                : err,
            );
          });
      });
    },

    // The game's reads and saves, from web_host.cpp: each resolves with the
    // empty text or a failure's report.
    lockFile: function (name) {
      K.saving++;
      // Without the storage the table is this page's alone, kept in its
      // memory: there is no other tab's save to wait for, and a browser
      // that blocks the page's storage refuses its locks as well.
      if (K.storage !== 'ok') return Promise.resolve('');
      return K.takeLock(name)
        .then(function (release) {
          K.locked = { name: name, release: release };
          return K.readStored(name).then(function (bytes) {
            K.place(name, bytes);
            return '';
          });
        })
        .catch(function (err) {
          K.unlockFile(name);
          return 'cannot read the stored table: ' + K.reason(err);
        });
    },

    unlockFile: function (name) {
      if (K.locked && K.locked.name === name) {
        K.locked.release();
        K.locked = null;
      }
    },

    refreshFile: function (name) {
      // Every read is of the stored copy as it is now, the first as well:
      // another tab may have saved since this one read it at its start.
      if (K.storage !== 'ok' || (K.locked && K.locked.name === name)) return Promise.resolve('');
      const saving = K.saving;
      return K.readStored(name).then(
        function (bytes) {
          // A save that began meanwhile has read its own copy.
          if (saving === K.saving) K.place(name, bytes);
          return '';
        },
        function (err) {
          return 'cannot read the stored table: ' + K.reason(err);
        },
      );
    },

    storeFile: function (name, bytes) {
      if (K.storage !== 'ok') return Promise.resolve('');
      K.saveFailure = '';
      const inLock = K.locked && K.locked.name === name;
      const locked = inLock ? Promise.resolve(null) : K.takeLock(name);
      return locked
        .then(function (release) {
          return K.writeStored(name, bytes).then(
            function () {
              if (release) release();
              return '';
            },
            function (err) {
              if (release) release();
              throw err;
            },
          );
        })
        .catch(function (err) {
          const why = K.reason(err);
          // Kept, so that a later sentence about the same storage (the logs)
          // goes after it and does not hide it.
          K.saveFailure =
            'The save failed: ' +
            why +
            '. The BEST PLAYERS table kept in this browser is the one from ' +
            'before this game.';
          K.message(K.saveFailure);
          return 'the browser did not keep it (' + why + '); the table kept is the one from before';
        });
    },
  }),

  // The game's files in the browser's storage. Each call waits until the
  // storage has answered and writes into `error` (`size` bytes) the empty
  // text, or the failure's report.
  // The file's lock, shared by every tab, and the stored copy read into the
  // game's folder under it.
  // Waits until the stored files are in the game's folder (K.ready).
  kupra2_web_files_ready__deps: ['$K'],
  kupra2_web_files_ready: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      K.ready.then(function () {
        wakeUp(0);
      });
    });
  },

  kupra2_web_file_lock__deps: ['$K'],
  kupra2_web_file_lock: function (name, error, size) {
    return Asyncify.handleSleep(function (wakeUp) {
      K.ready
        .then(function () {
          return K.lockFile(UTF8ToString(name));
        })
        .then(function (e) {
          stringToUTF8(e, error, size);
          wakeUp(0);
        });
    });
  },

  kupra2_web_file_unlock__deps: ['$K'],
  kupra2_web_file_unlock: function (name) {
    K.unlockFile(UTF8ToString(name));
  },

  // The stored copy read into the game's folder before the game reads it.
  kupra2_web_file_refresh__deps: ['$K'],
  kupra2_web_file_refresh: function (name, error, size) {
    return Asyncify.handleSleep(function (wakeUp) {
      K.ready
        .then(function () {
          return K.refreshFile(UTF8ToString(name));
        })
        .then(function (e) {
          stringToUTF8(e, error, size);
          wakeUp(0);
        });
    });
  },

  // The file's new bytes kept, in one transaction, under its lock.
  kupra2_web_file_store__deps: ['$K'],
  kupra2_web_file_store: function (name, bytes, length, error, size) {
    const copy = HEAPU8.slice(bytes, bytes + length);
    return Asyncify.handleSleep(function (wakeUp) {
      K.ready
        .then(function () {
          return K.storeFile(UTF8ToString(name), copy);
        })
        .then(function (e) {
          stringToUTF8(e, error, size);
          wakeUp(0);
        });
    });
  },
});
