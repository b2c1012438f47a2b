// The page's storage: the game's folder kept in the browser's IndexedDB,
// opened for each piece of work, read as the page starts and the program
// compiles, and the sentences for a storage the page cannot use. Its part
// of the page's object K (web_bridge.js says how the parts join); the
// reads and saves the game asks for are web_files.js's.

mergeInto(LibraryManager.library, {
  $K: Object.assign(LibraryManager.library.$K, {
    // The game's folder /kupra2 is in the page's memory; its files are kept
    // in IndexedDB, in the layout Emscripten's file system gave them before
    // (database "/kupra2", store FILE_DATA, one entry per file by its path),
    // so that a table kept by an earlier version of the page is still there.
    // Every read of the game's reads the stored copy afresh, and every save
    // takes the lock all tabs of the page share (Web Locks) before it reads
    // the table again, then writes in one transaction, so that two tabs
    // saving at once or minutes apart both keep their results.
    dir: '/kupra2',
    dbName: '/kupra2',
    dbVersion: 21,
    dbStore: 'FILE_DATA',
    // 'ok'; 'none' (this browser gives the page no IndexedDB); 'waiting'
    // (another tab is deleting the page's storage).
    storage: 'ok',
    openWaitMs: 2500,
    stored: null, // the stored files as the page opened, once read
    ready: null, // resolves once they are in the game's folder

    // The database, opened for one piece of work and closed after it: an
    // open connection would hold up another tab's deletion. The page's head
    // began the first open while the program downloaded (kupra2Opening in
    // index.html); the first piece of work, the read at start, takes it.
    openDb: function () {
      const early = window.kupra2Opening;
      window.kupra2Opening = null;
      return new Promise(function (resolve, reject) {
        if (!early && !window.indexedDB) {
          reject(new Error('none'));
          return;
        }
        let opened;
        try {
          opened = early || K.openRequest();
        } catch (err) {
          reject(err);
          return;
        }
        let late = false;
        // A deletion pending from another tab holds every open until it
        // is done.
        const timer = setTimeout(function () {
          late = true;
          const e = new Error('waiting');
          e.name = 'waiting';
          reject(e);
        }, K.openWaitMs);
        opened.then(
          function (db) {
            if (late) {
              db.close();
              return;
            }
            clearTimeout(timer);
            db.onversionchange = function () {
              db.close();
            };
            resolve(db);
          },
          function (err) {
            clearTimeout(timer);
            reject(err);
          },
        );
      });
    },

    // One open of the database, as a promise of its connection. The page's
    // head has the same lines, to begin before the program is here: the
    // two must agree.
    openRequest: function () {
      return new Promise(function (resolve, reject) {
        const request = indexedDB.open(K.dbName, K.dbVersion);
        request.onupgradeneeded = function () {
          const db = request.result;
          if (!db.objectStoreNames.contains(K.dbStore))
            db.createObjectStore(K.dbStore).createIndex('timestamp', 'timestamp', { unique: false });
        };
        request.onsuccess = function () {
          resolve(request.result);
        };
        request.onerror = function () {
          reject(request.error || new Error('the storage cannot be opened'));
        };
        request.onblocked = function () {};
      });
    },

    reason: function (err) {
      if (!err) return 'an unknown failure';
      if (err.name === 'QuotaExceededError') return "the browser's storage for this page is full";
      if (err.name === 'AbortError') return 'the browser broke off the write';
      if (err.name === 'waiting') return "another tab is deleting this page's storage";
      return (err.name && err.name !== 'Error' ? err.name + ': ' : '') + (err.message || String(err));
    },

    // Runs `work(store)` in one transaction; resolves with what it returns
    // once the transaction is complete, rejects on any error or abort.
    transaction: function (mode, work) {
      return K.openDb().then(function (db) {
        return new Promise(function (resolve, reject) {
          let result;
          let tx;
          try {
            tx = db.transaction([K.dbStore], mode);
            result = work(tx.objectStore(K.dbStore), tx);
          } catch (err) {
            db.close();
            reject(err);
            return;
          }
          tx.oncomplete = function () {
            db.close();
            resolve(result);
          };
          tx.onerror = function (e) {
            e.preventDefault();
          };
          tx.onabort = function () {
            db.close();
            reject(tx.error || Object.assign(new Error('the write was broken off'), { name: 'AbortError' }));
          };
        });
      });
    },

    key: function (name) {
      return K.dir + '/' + name;
    },

    // The stored copy of one file: its bytes, or null when there is none.
    readStored: function (name) {
      return K.transaction('readonly', function (store) {
        const out = { bytes: null };
        const request = store.get(K.key(name));
        request.onsuccess = function () {
          if (request.result !== undefined) out.bytes = K.contentsOf(request.result);
        };
        return out;
      }).then(function (out) {
        return out.bytes;
      });
    },

    // A stored record's bytes. A record that is there with no contents, or
    // null, is an empty file, which the game's reader refuses with its
    // reason, as it refuses a malformed one: taken for no file, the table
    // the game ships with would come back and overwrite it at the next save.
    contentsOf: function (record) {
      const contents = record && record.contents;
      return contents ? new Uint8Array(contents) : new Uint8Array(0);
    },

    writeStored: function (name, bytes) {
      return K.transaction('readwrite', function (store) {
        store.put({ timestamp: new Date(), mode: 33188 /* a regular file, rw-r--r-- */, contents: bytes }, K.key(name));
      });
    },

    // The stored copy into the game's folder.
    place: function (name, bytes) {
      const path = K.key(name);
      if (bytes) FS.writeFile(path, bytes);
      else if (K.storage === 'ok') {
        try {
          FS.unlink(path);
        } catch (err) {}
      }
    },

    // The stored files, read while the program is still being compiled:
    // the game's folder and the games' logs in its folders. A save that a
    // closed tab left half done left its lock and temporary files in
    // storage (earlier versions kept the whole folder there): they go, in a
    // second transaction only when there are any, so that the usual start
    // reads and writes nothing.
    readAll: function () {
      const stale = [];
      return K.transaction('readonly', function (store) {
        const files = [];
        const request = store.openCursor();
        request.onsuccess = function () {
          const cursor = request.result;
          if (!cursor) return;
          const key = String(cursor.key);
          const name = key.slice(K.dir.length + 1);
          if (key.startsWith(K.dir + '/') && (name.indexOf('/') < 0 || K.isLog(name))) {
            if (/\.(lock|tmp|load)$/.test(name)) stale.push(key);
            else files.push([name, K.contentsOf(cursor.value)]);
          }
          cursor.continue();
        };
        return files;
      }).then(function (files) {
        if (!stale.length) return files;
        return K.transaction('readwrite', function (store) {
          for (const key of stale) store.delete(key);
        }).then(function () {
          return files;
        });
      });
    },

    // The games' logs the page keeps: the last game's, and those in the
    // folders of the last games and of the BEST PLAYERS.
    isLog: function (name) {
      return name === 'last-game.keys' || /^(recent|best-players)\/[^/]+\.keys$/.test(name);
    },

    // The game's folder once the stored files are in it (K.ready resolves
    // then). The program starts without waiting for them: its picture and
    // title need none of them, and the first open of the storage can take
    // longer than the whole start. Whatever touches the folder or the
    // storage waits for K.ready first: the game's reads and saves, the
    // logs, the page's buttons. Without storage the game runs from its own
    // table, and says so.
    preRun: function () {
      FS.mkdir(K.dir);
      K.ready = K.stored.then(function (read) {
        if (read.err) K.storageFailed(read.err);
        else {
          for (const f of read.files) {
            const slash = f[0].indexOf('/');
            if (slash >= 0) {
              try {
                FS.mkdir(K.key(f[0].slice(0, slash)));
              } catch (err) {}
            }
            FS.writeFile(K.key(f[0]), f[1]);
          }
        }
      });
    },

    storageFailed: function (err) {
      if (err && err.message === 'none') {
        K.storage = 'none';
        K.message(
          'This browser gives the page no storage (it may be a private window): the game plays, ' +
            'but its BEST PLAYERS table lasts only as long as this page.',
        );
      } else if (err && err.name === 'waiting') {
        K.storage = 'waiting';
        K.message(
          'Another tab of this page is deleting its storage: the game plays meanwhile, with the table ' +
            'it ships with, and keeps nothing. Close the other tabs of this page and reload to keep the table.',
        );
      } else if (err && err.name === 'SecurityError') {
        K.storage = 'failed';
        K.message(
          'This browser keeps no data for this page (its storage is blocked): the game plays, ' +
            'but its BEST PLAYERS table lasts only as long as this page.',
        );
      } else {
        K.storage = 'failed';
        K.message(
          "The browser's storage cannot be read (" +
            K.reason(err) +
            '): the game plays, ' +
            'but its BEST PLAYERS table lasts only as long as this page.',
        );
      }
    },
  }),
});
