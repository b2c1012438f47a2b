// The page's side of the browser host (web_host.cpp, web_main.cpp): the
// canvas and its scaling, the keys, the touch buttons and game controllers,
// the waits, Web Audio with its volume, the help, the BEST PLAYERS file in
// the browser's storage (IndexedDB, under a lock all tabs see), the end of a
// run, the sentences for a page that cannot play, and what the browser test
// reads (window.kupra2).

mergeInto(LibraryManager.library, {
  $K__deps: ['$FS'],
  $K__postset: 'K.stored = K.readAll().then(function (files) { return { files: files }; }, ' +
    'function (err) { return { err: err }; }); addOnPreRun(K.preRun);',
  $K: {
    keys: [],          // key presses not yet taken: {code, time, mods}
    restart: false,
    wake: null,        // ends the wait in progress
    held: false,       // the help shows: the game waits
    canvas: null,      // the game's 640x400 picture
    context2d: null,
    picture: null,     // the ImageData over the device's picture in the program's memory
    pictureAt: 0,
    view: null,        // the picture scaled in two steps (the fill view)
    viewContext: null,
    prescale: 1,       // the view's whole-number first step
    fill: false,       // the view shows, not the canvas itself
    layoutFigures: null,
    audio: null,       // the AudioContext, once there has been a key, click or touch
    gain: null,
    audioAsleep: false,  // suspended while idle (not waiting for a first key)
    idleTimer: 0,
    idleAt: 0,         // when the audio may sleep, if no sound plays by then
    sources: [],
    provisional: null,  // id -> the source of a block that may be called back (a Map)
    messages: null,    // the channel that starts a short wait's timer afresh
    afterMessage: null,
    settings: { volume: 100, muted: false },
    playing: false,    // a game in progress, or a result not yet saved
    nameTarget: null,  // the name entry's marker as the keys queued leave it
    result: null,      // a result to record, for the browser test
    // For the browser test and the benchmarks.
    figures: { firstPicture: null, keyToCanvas: [] },
    sounds: [],
    blocks: [],
    state: 'loading',
    endMessage: '',

    element: function (id) { return document.getElementById(id); },

    // Every change of the keys queued, of a new run asked for or of the
    // help goes to the program's memory before the game is woken: the
    // program reads these flags there at every poll and wait (WebDevice's
    // PageFlags), with no call out to the page.
    flags: 0,          // where they lie, an index into HEAP32; 0 before the program shares them
    syncFlags: function () {
      const at = K.flags;
      if (!at) return;
      HEAP32[at] = K.keys.length;
      HEAP32[at + 1] = K.restart ? 1 : 0;
      HEAP32[at + 2] = K.held ? 1 : 0;
    },

    wakeUp: function () {
      K.syncFlags();
      if (K.wake) K.wake();
    },

    // --- sentences ----------------------------------------------------------------
    // What the page says in its status line, and over the picture when the
    // picture cannot show (the program did not load, or stopped).
    message: function (text) {
      const status = K.element('status');
      if (status) status.textContent = text;
    },

    notice: function (text) {
      const n = K.element('notice');
      if (!n) return;
      n.textContent = text;
      n.hidden = !text;
      K.message(text);
    },

    // The program stopped on an error of its own, or never started.
    stopped: function (what) {
      if (K.state === 'stopped') return;
      what = String(what || '');
      let text;
      if (K.state === 'loading' && /wasm|fetch|WebAssembly|compile|instantiate/i.test(what))
        text = 'The game could not be loaded: its program (kupra2.wasm) did not arrive or is damaged. ' +
          'Check the connection and reload the page.';
      else
        text = 'The game stopped on an error in its program and cannot go on. Reload the page to play again. (' +
          what.replace(/^Aborted\((.*)\)[\s\S]*$/, '$1').slice(0, 200) + ')';
      K.state = 'stopped';
      K.playing = false;
      K.notice(text);
      if (window.kupra2ShowHelp) kupra2ShowHelp();
    },

    // --- the browser's storage ----------------------------------------------------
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
    lockWaitMs: 10000,
    locked: null,      // {name, release} while this tab holds a file's lock
    saving: 0,         // bumped by each save, so that a late reload is dropped
    stored: null,      // the stored files as the page opened, once read
    ready: null,       // resolves once they are in the game's folder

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
        opened.then(function (db) {
          if (late) {
            db.close();
            return;
          }
          clearTimeout(timer);
          db.onversionchange = function () { db.close(); };
          resolve(db);
        }, function (err) {
          clearTimeout(timer);
          reject(err);
        });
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
        request.onsuccess = function () { resolve(request.result); };
        request.onerror = function () { reject(request.error || new Error('the storage cannot be opened')); };
        request.onblocked = function () {};
      });
    },

    reason: function (err) {
      if (!err) return 'an unknown failure';
      if (err.name === 'QuotaExceededError') return 'the browser\'s storage for this page is full';
      if (err.name === 'AbortError') return 'the browser broke off the write';
      if (err.name === 'waiting') return 'another tab is deleting this page\'s storage';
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
          tx.oncomplete = function () { db.close(); resolve(result); };
          tx.onerror = function (e) { e.preventDefault(); };
          tx.onabort = function () {
            db.close();
            reject(tx.error || Object.assign(new Error('the write was broken off'), { name: 'AbortError' }));
          };
        });
      });
    },

    key: function (name) { return K.dir + '/' + name; },

    // The stored copy of one file: its bytes, or null when there is none.
    readStored: function (name) {
      return K.transaction('readonly', function (store) {
        const out = { bytes: null };
        const request = store.get(K.key(name));
        request.onsuccess = function () {
          const v = request.result;
          if (v && v.contents) out.bytes = new Uint8Array(v.contents);
        };
        return out;
      }).then(function (out) { return out.bytes; });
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
        try { FS.unlink(path); } catch (err) {}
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
            else if (cursor.value && cursor.value.contents) files.push([name, new Uint8Array(cursor.value.contents)]);
          }
          cursor.continue();
        };
        return files;
      }).then(function (files) {
        if (!stale.length) return files;
        return K.transaction('readwrite', function (store) {
          for (const key of stale) store.delete(key);
        }).then(function () { return files; });
      });
    },

    // The games' logs the page keeps: the last game's, and those in the
    // folders of the last games and of the BEST PLAYERS.
    isLog: function (name) {
      return name === 'last-game.keys' || /^(recent|best-players)\/[^/]+\.keys$/.test(name);
    },

    // The files the game has read since the start: the others are as read then.
    readAtStart: null,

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
              try { FS.mkdir(K.key(f[0].slice(0, slash))); } catch (err) {}
            }
            FS.writeFile(K.key(f[0]), f[1]);
          }
        }
        K.readAtStart = new Set();
      });
    },

    storageFailed: function (err) {
      if (err && err.message === 'none') {
        K.storage = 'none';
        K.message('This browser gives the page no storage (it may be a private window): the game plays, ' +
          'but its BEST PLAYERS table lasts only as long as this page.');
      } else if (err && err.name === 'waiting') {
        K.storage = 'waiting';
        K.message('Another tab of this page is deleting its storage: the game plays meanwhile, with the table ' +
          'it ships with, and keeps nothing. Close the other tabs of this page and reload to keep the table.');
      } else {
        K.storage = 'failed';
        K.message('The browser\'s storage cannot be read (' + K.reason(err) + '): the game plays, ' +
          'but its BEST PLAYERS table lasts only as long as this page.');
      }
    },

    // Takes the lock of a file that every tab of the page shares; resolves
    // with its release. Without Web Locks (a page not served over https)
    // the tab saves alone, as a game alone would.
    takeLock: function (name) {
      if (!navigator.locks) return Promise.resolve(function () {});
      return new Promise(function (resolve, reject) {
        const abort = new AbortController();
        const timer = setTimeout(function () { abort.abort(); }, K.lockWaitMs);
        navigator.locks.request('kupra2 ' + name, { signal: abort.signal }, function () {
          clearTimeout(timer);
          return new Promise(function (release) { resolve(release); });
        }).catch(function (err) {
          clearTimeout(timer);
          reject(err && err.name === 'AbortError'
            ? new Error('another tab has been saving it for ' + K.lockWaitMs / 1000 + ' seconds') : err);
        });
      });
    },

    // The game's reads and saves, from web_host.cpp: each resolves with the
    // empty text or a failure's report.
    lockFile: function (name) {
      K.saving++;
      return K.takeLock(name).then(function (release) {
        K.locked = { name: name, release: release };
        if (K.storage !== 'ok') return '';
        return K.readStored(name).then(function (bytes) {
          K.place(name, bytes);
          return '';
        });
      }).catch(function (err) {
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
      if (K.storage !== 'ok' || (K.locked && K.locked.name === name)) return Promise.resolve('');
      // The game's first read of a file takes the copy the page read from
      // storage as it started, a moment before (a save reads the table
      // again under its lock in any case).
      if (K.readAtStart && !K.readAtStart.has(name)) {
        K.readAtStart.add(name);
        return Promise.resolve('');
      }
      const saving = K.saving;
      return K.readStored(name).then(function (bytes) {
        // A save that began meanwhile has read its own copy.
        if (saving === K.saving) K.place(name, bytes);
        return '';
      }, function (err) {
        return 'cannot read the stored table: ' + K.reason(err);
      });
    },

    storeFile: function (name, bytes) {
      if (K.storage !== 'ok') return Promise.resolve('');
      K.saveFailure = '';
      const inLock = K.locked && K.locked.name === name;
      const locked = inLock ? Promise.resolve(null) : K.takeLock(name);
      return locked.then(function (release) {
        return K.writeStored(name, bytes).then(function () {
          if (release) release();
          return '';
        }, function (err) {
          if (release) release();
          throw err;
        });
      }).catch(function (err) {
        const why = K.reason(err);
        // Kept, so that a later sentence about the same storage (the logs)
        // goes after it and does not hide it.
        K.saveFailure = 'The save failed: ' + why + '. The BEST PLAYERS table kept in this browser is the one from ' +
          'before this game.';
        K.message(K.saveFailure);
        return 'the browser did not keep it (' + why + '); the table kept is the one from before';
      });
    },

    // --- keys -----------------------------------------------------------------------
    // By KeyboardEvent.code, so that any layout gives the same keys. While
    // the game has the keys the browser gets none of those it would
    // otherwise act on (arrows scrolling, the blank, F-keys), except its
    // shortcuts with Ctrl, Alt or Meta; Ctrl+C is the game's quit key. A
    // button or the file picker keeps its own keys.
    onKeyDown: function (e) {
      const t = e.target;
      if (t && t !== K.canvas && t !== document.body && t !== K.element('frame') && t !== document.documentElement &&
          /^(BUTTON|INPUT|SELECT|TEXTAREA|A)$/.test(t.tagName))
        return;
      // The first key makes the audio, before the game hears of it: the
      // key's own sound may start at once. Later keys only keep the audio
      // awake, after the game has shown the key's effect.
      const fresh = !K.audio;
      if (fresh) K.startAudio();
      K.takeKey(e);
      if (!fresh) K.startAudio();
    },
    takeKey: function (e) {
      if (K.held) {
        // Any key closes the help, and does nothing else.
        if (!(e.ctrlKey || e.altKey || e.metaKey) || (e.ctrlKey && e.code === 'KeyC')) e.preventDefault();
        if (!e.repeat && e.code !== 'F1') K.showHelp(false);
        else if (e.code === 'F1' && !e.repeat) K.showHelp(false);
        return;
      }
      switch (e.code) {
        case 'F11':
          e.preventDefault();
          if (!e.repeat) K.toggleFullscreen();
          return;
        case 'F1':
          e.preventDefault();
          if (!e.repeat) K.showHelp(true);
          return;
        case 'F6':
        case 'F7':
          e.preventDefault();
          if (!e.repeat) K.changeVolume(e.code === 'F6' ? -10 : 10);
          return;
        case 'F8':
          e.preventDefault();
          if (!e.repeat) K.toggleMute();
          return;
      }
      const ctrlC = e.ctrlKey && e.code === 'KeyC';
      if ((e.ctrlKey || e.altKey || e.metaKey) && !ctrlC) return;
      if (e.code === 'Tab') return;  // the way to the buttons
      e.preventDefault();
      // Caps Lock matters to a letter only: an arrow asks nothing more of
      // the event.
      const capsLock = e.code.length === 4 && e.code.startsWith('Key') && e.getModifierState('CapsLock');
      K.press(e.code, e.timeStamp, (e.shiftKey ? 1 : 0) | (capsLock ? 2 : 0) | (e.ctrlKey ? 4 : 0));
    },

    press: function (code, time, mods) {
      K.nameTarget = null;
      K.queue(code, time, mods);
    },

    queue: function (code, time, mods) {
      // Only guards memory against a key held for hours.
      if (K.keys.length < 100000) K.keys.push({ code: code, time: time, mods: mods });
      K.wakeUp();
    },

    // The keys go back to the game after a button has had its click.
    focusGame: function () {
      if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
      K.canvas.focus({ preventScroll: true });
    },

    // A tap on a letter of the name entry's row chooses it: the marker is
    // walked there the shorter way round with the game's own arrow steps,
    // then Enter takes the letter, as if the arrows had been pressed.
    tapPicture: function (e) {
      const box = e.currentTarget.getBoundingClientRect();
      const x = (e.clientX - box.left) * 640 / box.width;
      const y = (e.clientY - box.top) * 400 / box.height;
      const row = Math.floor(y / 16);  // 0-based text rows
      if (row < 16 || row > 19) return;
      const lines = UTF8ToString(_kupra2_text_layer()).split('\n');
      const letters = 'ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ←→';
      if (!lines[17] || lines[17].indexOf(letters) < 0) return;
      const items = 28;
      const target = Math.floor((Math.floor(x / 8) - 11) / 2);
      if (target < 0 || target >= items) return;
      // The marker on the screen lags behind the steps still queued: after
      // a tap, the place the tap's steps lead to.
      let at = K.nameTarget;
      if (at === null) {
        const cell = K.cellOf(lines[18] || '', '△');
        if (cell < 0) return;
        at = Math.floor((cell - 11) / 2);
      }
      const right = (target - at + items) % items;
      const left = (at - target + items) % items;
      for (let i = 0; i < Math.min(left, right); i++) K.queue(right <= left ? 'ArrowRight' : 'ArrowLeft', e.timeStamp, 0);
      K.queue('Enter', e.timeStamp, 0);
      K.nameTarget = target;
    },

    // The text cell (0-based) where `mark` stands in a line of the text
    // layer: a character of one byte in Shift-JIS takes one cell, the rest
    // two.
    cellOf: function (line, mark) {
      let cell = 0;
      for (const ch of line) {
        if (ch === mark) return cell;
        const c = ch.codePointAt(0);
        cell += c < 0x80 || (c >= 0xff61 && c <= 0xff9f) ? 1 : 2;
      }
      return -1;
    },

    // Game controllers, mapped as the window maps them: the d-pad's arrows,
    // A for Enter, B for Esc, Start and Back together for the quit key.
    pads: {},
    padLoop: 0,
    padButtons: [[12, 'ArrowUp'], [13, 'ArrowDown'], [14, 'ArrowLeft'], [15, 'ArrowRight'], [0, 'Enter'], [1, 'Escape']],
    pollPads: function () {
      K.padLoop = 0;
      const pads = navigator.getGamepads ? navigator.getGamepads() : [];
      let any = false;
      for (const pad of pads) {
        if (!pad || !pad.connected) continue;
        any = true;
        const was = K.pads[pad.index] || [];
        const now = pad.buttons.map(function (b) { return b.pressed; });
        const pressed = function (i) { return now[i] && !was[i]; };
        // (Emscripten's JavaScript optimizer mangles destructuring.)
        for (const b of K.padButtons) {
          if (!pressed(b[0])) continue;
          K.startAudio();
          if (K.held) K.showHelp(false);
          else K.press(b[1], performance.now(), 0);
        }
        if ((pressed(8) && now[9]) || (pressed(9) && now[8])) K.press('Pause', performance.now(), 0);
        K.pads[pad.index] = now;
      }
      if (any) K.padLoop = requestAnimationFrame(K.pollPads);
    },

    // --- sound and its volume -------------------------------------------------------
    // Sound may start only after a key, click or touch. The context is made
    // at the first of them (making it costs a moment) and resumed there.
    startAudio: function () {
      const AudioContext = window.AudioContext || window.webkitAudioContext;
      if (!AudioContext) return;
      if (!K.audio) {
        try {
          K.audio = new AudioContext();
          K.gain = K.audio.createGain();
          K.gain.gain.value = K.level();
          K.gain.connect(K.audio.destination);
        } catch (err) {
          K.audio = null;
          return;
        }
      }
      if (K.audio.state !== 'running' && !K.audioAsleep && !K.held) K.audio.resume().catch(function () {});
      if (K.sources.length === 0) K.idleAudio();
    },

    // With nothing to play for a while the context is suspended, which
    // stops its audio thread (a running one costs the page about 2 % of a
    // core, in silence as well); the next sound resumes it. Its clock
    // stands still meanwhile, and the sound starts once it runs again.
    // The audio sleeps once 2 s have passed with no sound and no key. A key
    // only moves that moment on: setting a timer afresh at every key would
    // cost the key's own task tens of microseconds before its effect shows.
    idleAudio: function () {
      K.idleAt = performance.now() + 2000;
      if (!K.idleTimer) K.idleTimer = setTimeout(K.checkIdle, 2000);
    },
    checkIdle: function () {
      K.idleTimer = 0;
      if (K.sources.length !== 0) return;  // the last sound's end looks again
      const left = K.idleAt - performance.now();
      if (left > 0) K.idleTimer = setTimeout(K.checkIdle, left);
      else if (K.audio.state === 'running') {
        K.audioAsleep = true;
        K.audio.suspend().catch(function () {});
      }
    },

    level: function () { return K.settings.muted ? 0 : K.settings.volume / 100; },

    // The page's settings, kept in the browser's storage as the window
    // keeps its own in a file.
    loadSettings: function () {
      try {
        const kept = window.kupra2Settings;
        const s = JSON.parse((kept !== undefined ? kept : localStorage.getItem('kupra2.settings')) || '{}');
        if (Number.isInteger(s.volume) && s.volume >= 0 && s.volume <= 100) K.settings.volume = s.volume;
        if (typeof s.muted === 'boolean') K.settings.muted = s.muted;
      } catch (err) {}
    },

    saveSettings: function () {
      try {
        localStorage.setItem('kupra2.settings', JSON.stringify(K.settings));
      } catch (err) {}
    },

    applySound: function () {
      if (K.gain) {
        K.gain.gain.cancelScheduledValues(K.audio.currentTime);
        K.gain.gain.value = K.level();
      }
      // Only what changes is set: words set again, even the same, would
      // have the page laid out anew.
      const set = function (id, text) {
        const e = K.element(id);
        if (e.textContent !== text) e.textContent = text;
      };
      set('mute', K.settings.muted ? 'Sound off' : 'Sound on');
      if (K.element('mute').getAttribute('aria-pressed') !== String(K.settings.muted))
        K.element('mute').setAttribute('aria-pressed', String(K.settings.muted));
      set('volume', K.settings.volume + ' %');
    },

    changeVolume: function (step) {
      K.settings.volume = Math.max(0, Math.min(100, K.settings.volume + step));
      K.saveSettings();
      K.applySound();
      K.message('Volume ' + K.settings.volume + ' %' + (K.settings.muted ? ' (the sound is off: F8)' : ''));
    },

    toggleMute: function () {
      K.settings.muted = !K.settings.muted;
      K.saveSettings();
      K.applySound();
      K.message(K.settings.muted ? 'The sound is off (F8 turns it on).' : 'The sound is on.');
    },

    // --- the help -------------------------------------------------------------------
    // Over the picture; the game waits while it shows, its sound held too,
    // and any key, click or touch closes it.
    showHelp: function (shown) {
      K.held = shown;
      K.syncFlags();
      K.element('help-box').hidden = !shown;
      if (K.audio && !K.audioAsleep) (shown ? K.audio.suspend() : K.audio.resume()).catch(function () {});
      if (!shown) {
        K.focusGame();
        if (K.wake) K.wake();
      }
    },

    // --- the picture ----------------------------------------------------------------
    toggleFullscreen: function () {
      const app = K.element('app');
      if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
      else if (app.requestFullscreen) app.requestFullscreen().catch(function () {});
      K.focusGame();
    },

    // The window's rule for the picture in a space of w x h device pixels:
    // square pixels scaled by a whole number where that comes close to
    // filling the space (nine tenths of the largest 16:10 picture's width),
    // else that largest 16:10 picture.
    pictureRect: function (w, h) {
      w = Math.max(1, Math.floor(w));
      h = Math.max(1, Math.floor(h));
      let fw, fh;
      if (w * 400 <= h * 640) {
        fw = w;
        fh = Math.floor((w * 400 + 320) / 640);
      } else {
        fh = h;
        fw = Math.floor((h * 640 + 200) / 400);
      }
      const s = Math.min(Math.floor(w / 640), Math.floor(h / 400));
      if (s >= 1 && 640 * s * 10 >= fw * 9) return { w: 640 * s, h: 400 * s, sharp: true };
      return { w: fw, h: fh, sharp: false };
    },

    // Where the picture goes: the space the page leaves it (the status bar
    // below it on a desktop; the buttons beside it or below it on a touch
    // screen), by the window's rule in device pixels. A picture that is not
    // a whole-number scale is drawn in two steps, as the window's fill
    // view: scaled by the whole number that reaches its size, sharp, then
    // the last step smoothly, so that edges stay crisp.
    layout: function () {
      const app = K.element('app');
      const full = document.fullscreenElement === app;
      // The page's head set the classes before the first layout; unchanged,
      // setting them again changes nothing, and the sizes read below come
      // from that layout rather than a new one.
      const kind = kupra2PageClasses();
      const touch = kind.touch, wide = kind.wide;
      const gap = 8;
      let w = window.innerWidth - (full ? 0 : 2 * gap);
      let h = window.innerHeight - (full ? 0 : 2 * gap);
      if (touch && wide) {
        w -= K.element('pad-left').offsetWidth + K.element('pad-right').offsetWidth + 2 * gap;
        h = window.innerHeight - 2 * gap;
      } else if (touch) {
        h -= K.element('pads').offsetHeight + K.element('bar').offsetHeight + 2 * gap;
      } else if (!full) {
        h -= K.element('bar').offsetHeight + gap;
      }
      const dpr = window.devicePixelRatio || 1;
      const r = K.pictureRect(w * dpr, h * dpr);
      const cssW = r.w / dpr, cssH = r.h / dpr;
      const frame = K.element('frame');
      frame.style.width = cssW + 'px';
      frame.style.height = cssH + 'px';
      K.fill = !r.sharp;
      K.canvas.hidden = K.fill;
      K.view.hidden = !K.fill;
      if (K.fill) {
        const p = Math.max(1, Math.ceil(r.w / 640), Math.ceil(r.h / 400));
        if (p !== K.prescale || K.view.width !== 640 * p) {
          K.prescale = p;
          K.view.width = 640 * p;
          K.view.height = 400 * p;
          K.viewContext = K.view.getContext('2d', { alpha: false, desynchronized: true });
        }
        K.viewContext.imageSmoothingEnabled = false;
        // The picture so far, at the new size; before the first one both
        // are black.
        if (K.picture) K.viewContext.drawImage(K.canvas, 0, 0, 640 * p, 400 * p);
      }
      K.layoutFigures = { spaceWidth: w, spaceHeight: h, dpr: dpr, width: cssW, height: cssH, sharp: r.sharp,
        prescale: K.fill ? K.prescale : 1, fullscreen: full };
    },

    // --- the table's file for the player ------------------------------------------------
    // A text the program returns, as its bytes (Shift-JIS in a table).
    bytesAt: function (text) {
      let end = text;
      while (HEAPU8[end]) ++end;
      return HEAPU8.slice(text, end);
    },

    shippedTable: function () { return K.bytesAt(_kupra2_shipped_table()); },

    // The stored table (another tab's save included), or the one the game
    // holds when nothing is stored, or the one it ships with.
    currentTable: function () {
      const mine = function () {
        try { return FS.readFile(K.key('KUPRA_2.DAT')); } catch (err) { return K.shippedTable(); }
      };
      return K.ready.then(function () {
        if (K.storage !== 'ok') return mine();
        return K.readStored('KUPRA_2.DAT').then(function (b) { return b || mine(); }, mine);
      });
    },

    download: function () {
      K.currentTable().then(function (bytes) {
        const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        const a = document.createElement('a');
        a.href = url;
        a.download = 'KUPRA_2.DAT';
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
      });
      K.focusGame();
    },

    // A file the player loads goes through the game's own reader first; a
    // file it would refuse is refused with its report and the table kept is
    // left as it is. A good one replaces it whole (the ten entries the game
    // reads, when it holds more), and the game starts anew from it.
    upload: function (bytes) {
      return K.ready.then(function () { return K.uploadChecked(bytes); });
    },

    uploadChecked: function (bytes) {
      const check = '/kupra2-check';
      try { FS.mkdir(check); } catch (err) {}
      FS.writeFile(check + '/KUPRA_2.DAT', bytes);
      const report = UTF8ToString(_kupra2_check_table(allocateUTF8OnStack(check)));
      const rest = _kupra2_checked_table_rest();
      const table = K.bytesAt(_kupra2_checked_table());
      FS.unlink(check + '/KUPRA_2.DAT');
      if (report) {
        K.message('Not loaded: ' + report);
        return Promise.resolve(false);
      }
      let kept = bytes;
      let said = 'Loaded KUPRA_2.DAT: the game starts again with its table.';
      if (rest) {
        kept = table;
        said = 'Loaded the ten entries of KUPRA_2.DAT that the game reads; the rest of the file (' + rest +
          (rest === 1 ? ' entry' : ' entries') + ' more) was dropped. The game starts again with its table.';
      }
      const done = function (failure) {
        if (failure) {
          K.message('Not loaded: the browser did not keep the file (' + failure + ').');
          return false;
        }
        FS.writeFile(K.key('KUPRA_2.DAT'), kept);
        K.message(said);
        K.hideEnd();
        K.restart = true;
        K.wakeUp();
        return true;
      };
      if (K.storage !== 'ok') return Promise.resolve(done(''));
      return K.storeFile('KUPRA_2.DAT', kept).then(done);
    },

    hideEnd: function () {
      K.element('end').hidden = true;
      K.state = 'running';
    },

    again: function () {
      K.hideEnd();
      K.message('');
      K.restart = true;
      K.wakeUp();
      K.focusGame();
    },
  },

  kupra2_web_init__deps: ['$K'],
  kupra2_web_init: function () {
    K.provisional = new Map();
    K.canvas = K.element('screen');
    K.view = K.element('view');
    // A desynchronized canvas goes to the screen without waiting for the
    // rest of the page: a key's effect shows sooner, and each picture costs
    // the browser about half as much.
    K.context2d = K.canvas.getContext('2d', { alpha: false, desynchronized: true });
    K.context2d.fillStyle = '#000';
    K.context2d.fillRect(0, 0, 640, 400);
    K.loadSettings();
    document.addEventListener('keydown', K.onKeyDown);
    for (const c of [K.canvas, K.view]) {
      c.addEventListener('pointerdown', function (e) {
        K.startAudio();
        if (K.held) {
          K.showHelp(false);
          return;
        }
        K.focusGame();
        if (e.pointerType !== 'mouse') K.tapPicture(e);
      });
    }
    K.element('help-box').addEventListener('pointerdown', function (e) {
      e.preventDefault();
      K.showHelp(false);
    });
    for (const type of ['pointerup', 'touchend']) document.addEventListener(type, K.startAudio, true);
    // The touch buttons act as their keys on the touch, and keep the keys
    // with the game.
    for (const button of document.querySelectorAll('.pads button')) {
      button.addEventListener('pointerdown', function (e) {
        e.preventDefault();
        K.startAudio();
        if (K.held) K.showHelp(false);
        else K.press(button.dataset.code, e.timeStamp, 0);
      });
      button.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    }
    const click = function (id, f) {
      K.element(id).addEventListener('click', function () { f(); K.focusGame(); });
    };
    click('full', K.toggleFullscreen);
    click('help-button', function () { K.showHelp(!K.held); });
    click('mute', K.toggleMute);
    click('softer', function () { K.changeVolume(-10); });
    click('louder', function () { K.changeVolume(10); });
    // The quit key, as Pause gives it.
    click('quit', function () { K.press('Pause', performance.now(), 0); });
    click('download', K.download);
    const picker = K.element('picker');
    K.element('upload').addEventListener('click', function () { picker.click(); });
    picker.addEventListener('change', function () {
      const file = picker.files[0];
      picker.value = '';
      if (!file) return;
      if (file.size > 1 << 20) {
        K.message('Not loaded: ' + file.name + ' is far larger than a KUPRA_2.DAT');
        return;
      }
      file.arrayBuffer().then(function (buffer) { return K.upload(new Uint8Array(buffer)); }).then(K.focusGame);
    });
    K.element('again').addEventListener('click', K.again);
    // Leaving the page with a game in progress, or with a result on the
    // BEST PLAYERS screen not yet saved, asks first, as the window's quit
    // question does.
    window.addEventListener('beforeunload', function (e) {
      if (!K.playing) return;
      e.preventDefault();
      e.returnValue = '';
    });
    window.addEventListener('gamepadconnected', function () { if (!K.padLoop) K.pollPads(); });
    window.addEventListener('resize', K.layout);
    document.addEventListener('fullscreenchange', K.layout);
    K.applySound();
    K.layout();
    K.focusGame();
    K.element('notice').hidden = true;
    K.state = 'running';

    window.kupra2 = {
      keyLog: function () { return UTF8ToString(_kupra2_key_log()); },
      textLayer: function () { return UTF8ToString(_kupra2_text_layer()); },
      figures: K.figures,
      sounds: K.sounds,
      blocks: K.blocks,
      audioState: function () { return K.audio ? (K.audioAsleep ? 'asleep' : K.audio.state) : 'none'; },
      audioTime: function () { return K.audio ? K.audio.currentTime : 0; },
      audioLevel: function () { return K.gain ? K.gain.gain.value : null; },
      state: function () { return K.state; },
      endMessage: function () { return K.endMessage; },
      playing: function () { return K.playing; },
      held: function () { return K.held; },
      settings: function () { return Object.assign({}, K.settings); },
      layout: function () { return K.layoutFigures; },
      storage: function () { return K.storage; },
      upload: function (bytes) { return K.upload(bytes); },
      storedTable: function () {
        try { return FS.readFile(K.key('KUPRA_2.DAT')); } catch (err) { return null; }
      },
      // The game's end of a game for a given result, from its name entry
      // on, the next time the program starts a run: for the browser test,
      // which needs results to save more quickly than games are played.
      recordResult: function (score, round) {
        K.result = { score: score, round: round };
        K.hideEnd();
        K.restart = true;
        K.wakeUp();
      },
    };
  },

  // Waits up to `ms`; a key, the quit key, the help closing or the page's
  // request ends the wait at once.
  // Browsers keep a timer set from within a timer's callback no shorter
  // than 4 ms once such timers nest deeply, as every wait here would: a
  // short wait is set from a message the page posts to itself, which
  // starts the nesting afresh.
  kupra2_web_wait__deps: ['$K'],
  kupra2_web_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      let timer = 0;
      let done = false;
      // The timer of a wait a key ends is cleared once the game has gone on:
      // a key's effect shows without waiting for that.
      function finish() {
        if (done) return;
        done = true;
        K.wake = null;
        wakeUp();
        if (timer) clearTimeout(timer);
      }
      if (K.keys.length || K.restart) {
        finish();
        return;
      }
      K.wake = finish;
      if (ms >= 4) {
        timer = setTimeout(finish, ms);
        return;
      }
      if (!K.messages) {
        K.messages = new MessageChannel();
        K.messages.port1.onmessage = function () {
          const next = K.afterMessage;
          K.afterMessage = null;
          if (next) next();
        };
      }
      K.afterMessage = function () { if (!done) timer = setTimeout(finish, ms); };
      K.messages.port2.postMessage(0);
    });
  },

  // The program's flags (K.syncFlags) are at `flags`, or nowhere (0).
  kupra2_web_share_flags__deps: ['$K'],
  kupra2_web_share_flags: function (flags) {
    K.flags = flags >> 2;
    K.syncFlags();
  },

  kupra2_web_next_key__deps: ['$K'],
  kupra2_web_next_key: function (code, size, time, mods) {
    const e = K.keys.shift();
    if (!e) return 0;
    K.syncFlags();
    stringToUTF8(e.code, code, size);
    HEAPF64[time >> 3] = e.time;
    HEAP32[mods >> 2] = e.mods;
    return 1;
  },

  // A game whose result entered the table has ended: the page offers to
  // send its log to the world table (world.js).
  kupra2_web_game_placed: function (log) {
    if (window.kupra2World) window.kupra2World.offer(UTF8ToString(log));
  },

  kupra2_web_take_restart__deps: ['$K'],
  kupra2_web_take_restart: function () {
    const r = K.restart;
    K.restart = false;
    K.syncFlags();
    return r ? 1 : 0;
  },

  // A result the browser test asked to record: 1 with its score and round.
  kupra2_web_take_result__deps: ['$K'],
  kupra2_web_take_result: function (score, round) {
    const r = K.result;
    K.result = null;
    if (!r) return 0;
    HEAPF64[score >> 3] = r.score;
    HEAPF64[round >> 3] = r.round;
    return 1;
  },

  kupra2_web_present__deps: ['$K'],
  // One ImageData over the whole of the device's picture, made again only
  // when the memory it lies in has grown: each present puts the part that
  // changed, with nothing made for it.
  kupra2_web_present: function (rgba, left, top, width, height) {
    if (!K.picture || K.picture.data.buffer !== HEAPU8.buffer || K.pictureAt !== rgba) {
      K.picture = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 400 * 4), 640, 400);
      K.pictureAt = rgba;
    }
    K.context2d.putImageData(K.picture, 0, 0, left, top, width, height);
    if (K.fill) {
      const p = K.prescale;
      K.viewContext.drawImage(K.canvas, left, top, width, height, left * p, top * p, width * p, height * p);
    }
  },

  kupra2_web_message__deps: ['$K'],
  kupra2_web_message: function (text) {
    K.message(UTF8ToString(text));
  },

  kupra2_web_audio_rate__deps: ['$K'],
  kupra2_web_audio_rate: function () {
    return K.audio && (K.audio.state === 'running' || K.audioAsleep) ? K.audio.sampleRate : 0;
  },

  kupra2_web_audio_time__deps: ['$K'],
  kupra2_web_audio_time: function () {
    return K.audio ? K.audio.currentTime : 0;
  },

  kupra2_web_audio_play__deps: ['$K'],
  kupra2_web_audio_play: function (samples, count, when, id, provisional) {
    if (K.audioAsleep) {
      K.audioAsleep = false;
      if (!K.held) K.audio.resume().catch(function () {});
    }
    clearTimeout(K.idleTimer);
    K.idleTimer = 0;
    const buffer = K.audio.createBuffer(1, count, K.audio.sampleRate);
    buffer.copyToChannel(HEAPF32.subarray(samples >> 2, (samples >> 2) + count), 0);
    const source = K.audio.createBufferSource();
    source.buffer = buffer;
    source.connect(K.gain);
    source.onended = function () {
      const i = K.sources.indexOf(source);
      if (i >= 0) K.sources.splice(i, 1);
      K.provisional.delete(id);
      if (K.sources.length === 0) K.idleAudio();
    };
    source.start(when);
    K.sources.push(source);
    if (provisional) K.provisional.set(id, source);
    if (K.blocks.length < 20000)
      K.blocks.push({ when: when, samples: count, rate: K.audio.sampleRate, id: id, provisional: !!provisional, calledBack: false });
  },

  // A provisional block not yet playing: the game's next sound follows on
  // in its place.
  kupra2_web_audio_call_back__deps: ['$K'],
  kupra2_web_audio_call_back: function (id) {
    const source = K.provisional.get(id);
    if (!source) return;
    source.stop();
    K.provisional.delete(id);
    for (let i = K.blocks.length - 1; i >= 0 && i >= K.blocks.length - 8; i--)
      if (K.blocks[i].id === id) K.blocks[i].calledBack = true;
  },

  // The quit key stops the sound now: a short fade, then nothing of what
  // was scheduled.
  kupra2_web_audio_silence__deps: ['$K'],
  kupra2_web_audio_silence: function () {
    const t = K.audio.currentTime;
    const g = K.gain.gain;
    g.cancelScheduledValues(t);
    g.setValueAtTime(K.level(), t);
    g.linearRampToValueAtTime(0, t + 0.01);
    for (const s of K.sources) s.stop(t + 0.01);
    K.sources.length = 0;
    K.provisional.clear();
    g.setValueAtTime(K.level(), t + 0.02);
  },

  kupra2_web_sound_done__deps: ['$K'],
  kupra2_web_sound_done: function (what, begin, end, called, returned, audible) {
    if (K.sounds.length < 20000)
      K.sounds.push({ what: UTF8ToString(what), begin: begin, end: end, called: called, returned: returned, audible: !!audible });
  },

  // The game's files in the browser's storage. Each call waits until the
  // storage has answered and writes into `error` (`size` bytes) the empty
  // text, or the failure's report.
  // The file's lock, shared by every tab, and the stored copy read into the
  // game's folder under it.
  // Waits until the stored files are in the game's folder (K.ready).
  kupra2_web_files_ready__deps: ['$K'],
  kupra2_web_files_ready: function () {
    return Asyncify.handleSleep(function (wakeUp) { K.ready.then(function () { wakeUp(0); }); });
  },

  kupra2_web_file_lock__deps: ['$K'],
  kupra2_web_file_lock: function (name, error, size) {
    return Asyncify.handleSleep(function (wakeUp) {
      K.ready.then(function () { return K.lockFile(UTF8ToString(name)); }).then(function (e) { stringToUTF8(e, error, size); wakeUp(0); });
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
      K.ready.then(function () { return K.refreshFile(UTF8ToString(name)); }).then(function (e) { stringToUTF8(e, error, size); wakeUp(0); });
    });
  },

  // The file's new bytes kept, in one transaction, under its lock.
  kupra2_web_file_store__deps: ['$K'],
  kupra2_web_file_store: function (name, bytes, length, error, size) {
    const copy = HEAPU8.slice(bytes, bytes + length);
    return Asyncify.handleSleep(function (wakeUp) {
      K.ready.then(function () { return K.storeFile(UTF8ToString(name), copy); }).then(function (e) { stringToUTF8(e, error, size); wakeUp(0); });
    });
  },

  // A game in progress or a result not yet saved (1), or neither (0).
  kupra2_web_playing__deps: ['$K'],
  kupra2_web_playing: function (playing) {
    K.playing = !!playing;
    // A new game's name entry starts with the marker on its first letter.
    if (playing) K.nameTarget = null;
  },

  kupra2_web_figure__deps: ['$K'],
  kupra2_web_figure: function (name, value) {
    name = UTF8ToString(name);
    if (name === 'firstPicture') {
      if (window.kupra2ShowHelp) kupra2ShowHelp();
      // The world table's side of the page comes once the game shows: its
      // script and its question to the server would hold up the program's
      // start.
      const world = document.createElement('script');
      world.src = 'world.js';
      document.body.appendChild(world);
      // Installable, and playable offline after the first visit: the
      // service worker, a little later (its first fetches would compete
      // with the program's).
      if ('serviceWorker' in navigator && window.isSecureContext)
        setTimeout(function () { navigator.serviceWorker.register('sw.js').catch(function () {}); }, 500);
    }
    if (Array.isArray(K.figures[name])) K.figures[name].push(value);
    else K.figures[name] = value;
  },

  kupra2_web_ended__deps: ['$K'],
  kupra2_web_ended: function (kind, detail) {
    K.playing = false;
    K.endMessage = kind === 1 ? UTF8ToString(detail) : '';
    K.element('end-text').textContent = kind === 1 ? K.endMessage : 'The game has ended.';
    K.element('end').hidden = false;
    K.state = 'ended';
    K.element('again').focus({ preventScroll: true });
  },
});
