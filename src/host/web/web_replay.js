// The page's side of the records and replays (web_main.cpp): each game's
// log is kept in the game's folder in the browser's storage as the window
// keeps it (last-game.keys, recent/, best-players/); "Download the last
// game's replay" gives last-game.keys; a page address #replay=DATA (DATA
// the log's text in base64url) or a log the player picks plays that game
// again, in a folder of its own, never touching the player's table or logs.
// During a replay Space pauses it and 1, 2, 4 and 8 set its speed.

mergeInto(LibraryManager.library, {
  $R__deps: ['$K', '$FS'],
  $R: {
    pending: null, // the text of a log to replay at the next run's start
    replaying: false,
    verdict: null, // the last replay's verdict, as the sim tool's verify prints it

    // base64url (or base64), padded or not, to the text it encodes (UTF-8).
    decode: function (data) {
      let b64 = data.replace(/-/g, '+').replace(/_/g, '/').replace(/\s+/g, '');
      while (b64.length % 4) b64 += '=';
      const bytes = Uint8Array.from(atob(b64), function (c) {
        return c.charCodeAt(0);
      });
      return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    },

    // The page's address asks for a replay: it plays at the next start.
    fromAddress: function () {
      const m = /^#replay=(.+)$/.exec(window.location.hash);
      if (!m) return false;
      try {
        R.pending = R.decode(m[1]);
      } catch (err) {
        K.message('The page address holds no replay a browser can read: ' + err.message);
        return false;
      }
      return true;
    },

    play: function (text) {
      R.pending = text;
      K.hideEnd();
      K.restart = true;
      K.wakeUp();
      K.canvas.focus();
    },

    // The logs in the game's folder: [name, bytes] each.
    logFiles: function () {
      const out = [];
      const add = function (name) {
        try {
          out.push([name, FS.readFile(K.key(name))]);
        } catch (err) {}
      };
      add('last-game.keys');
      for (const folder of ['recent', 'best-players']) {
        let names = [];
        try {
          names = FS.readdir(K.key(folder));
        } catch (err) {}
        for (const n of names) if (K.isLog(folder + '/' + n)) add(folder + '/' + n);
      }
      return out;
    },

    download: function () {
      let bytes;
      try {
        bytes = FS.readFile('/kupra2/last-game.keys');
      } catch (err) {
        K.message('No game has been played in this browser yet: there is no replay to download.');
        return;
      }
      const url = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = 'last-game.keys';
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(function () {
        URL.revokeObjectURL(url);
      }, 1000);
      K.canvas.focus();
    },
  },

  kupra2_web_replay_init__deps: ['$R', '$K'],
  kupra2_web_replay_init: function () {
    const download = K.element('download-replay');
    if (download) download.addEventListener('click', R.download);
    const picker = K.element('replay-picker');
    const open = K.element('open-replay');
    if (open && picker) {
      open.addEventListener('click', function () {
        picker.click();
      });
      picker.addEventListener('change', function () {
        const file = picker.files[0];
        picker.value = '';
        if (!file) return;
        if (file.size > 16 << 20) {
          K.message('Not played: ' + file.name + " is far larger than a game's log");
          return;
        }
        file.text().then(R.play);
      });
    }
    window.addEventListener('hashchange', function () {
      if (R.fromAddress()) R.play(R.pending);
    });
    R.fromAddress();
    window.kupra2.replaying = function () {
      return R.replaying;
    };
    window.kupra2.replayVerdict = function () {
      return R.verdict;
    };
    window.kupra2.lastGameLog = function () {
      try {
        return FS.readFile('/kupra2/last-game.keys', { encoding: 'utf8' });
      } catch (err) {
        return null;
      }
    };
  },

  // The log to replay in this run, or 0 (to be freed by the caller).
  kupra2_web_take_replay__deps: ['$R', 'malloc'],
  kupra2_web_take_replay: function () {
    const text = R.pending;
    R.pending = null;
    R.replaying = text !== null;
    if (text === null) return 0;
    R.verdict = null;
    const size = lengthBytesUTF8(text) + 1;
    const p = _malloc(size);
    stringToUTF8(text, p, size);
    return p;
  },

  // The logs in the game's folder into the browser's storage, in one
  // transaction: last-game.keys and those in recent/ and best-players/; a
  // stored log no longer in the folder goes.
  kupra2_web_keep_logs__deps: ['$R', '$K', '$FS'],
  kupra2_web_keep_logs: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      if (K.storage !== 'ok') {
        wakeUp(0);
        return;
      }
      const files = R.logFiles();
      const names = new Set(
        files.map(function (f) {
          return f[0];
        }),
      );
      K.transaction('readwrite', function (store) {
        const request = store.openCursor();
        request.onsuccess = function () {
          const cursor = request.result;
          if (!cursor) return;
          const name = String(cursor.key).slice(K.dir.length + 1);
          if (K.isLog(name) && !names.has(name)) cursor.delete();
          cursor.continue();
        };
        for (const f of files) store.put({ timestamp: new Date(), mode: 33188, contents: f[1] }, K.key(f[0]));
      }).then(
        function () {
          wakeUp(0);
        },
        function (err) {
          const said = "The game's logs could not be kept in this browser's storage: " + K.reason(err);
          K.message(K.saveFailure ? K.saveFailure + ' ' + said : said);
          wakeUp(1);
        },
      );
    });
  },

  // A line of the replay's for the status line.
  kupra2_web_replay_message__deps: ['$K'],
  kupra2_web_replay_message: function (text) {
    K.message(UTF8ToString(text));
  },

  // The replay's verdict: its sentence on the status line, its lines kept
  // for window.kupra2.replayVerdict().
  kupra2_web_replay_verdict__deps: ['$K', '$R'],
  kupra2_web_replay_verdict: function (said, lines) {
    R.verdict = UTF8ToString(lines);
    K.message(UTF8ToString(said));
  },
});
