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
    speed: 0, // the replay's speed as the taps left it: an index into speeds
    speeds: ['Digit1', 'Digit2', 'Digit4', 'Digit8'],

    // A tap on the picture during a replay, at `x` (0 to 1 across it): on
    // its left half it pauses the replay or lets it go on (Space), on its
    // right half it plays it at the next speed (1, 2, 4, 8, then 1 again),
    // as the keys do. False when no replay plays.
    tap: function (x, time) {
      if (!R.replaying) return false;
      if (x < 0.5) K.press('Space', time, 0);
      else {
        R.speed = (R.speed + 1) % R.speeds.length;
        K.press(R.speeds[R.speed], time, 0);
      }
      return true;
    },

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

    // A game's logs are kept under the table's lock, as they follow from
    // its result.
    logsBefore: null, // name -> bytes: the logs in the folder once the stored ones were read
    logsRelease: null, // the release of the logs' lock while it is held

    logsIn: function (files) {
      return new Map(files);
    },

    sameBytes: function (a, b) {
      if (!a || a.length !== b.length) return false;
      for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
      return true;
    },

    releaseLogs: function () {
      const release = R.logsRelease;
      R.logsRelease = null;
      if (release) release();
    },

    // The stored logs, as a Map of name to bytes.
    readStoredLogs: function () {
      return K.transaction('readonly', function (store) {
        const logs = new Map();
        const request = store.openCursor();
        request.onsuccess = function () {
          const cursor = request.result;
          if (!cursor) return;
          const key = String(cursor.key);
          const name = key.slice(K.dir.length + 1);
          if (key.startsWith(K.dir + '/') && K.isLog(name)) logs.set(name, K.contentsOf(cursor.value));
          cursor.continue();
        };
        return logs;
      });
    },

    // The game's folder's logs made the stored ones.
    placeLogs: function (stored) {
      for (const f of R.logFiles()) {
        if (!stored.has(f[0])) FS.unlink(K.key(f[0]));
      }
      // (Emscripten's JavaScript optimizer mangles destructuring.)
      stored.forEach(function (bytes, name) {
        const slash = name.indexOf('/');
        if (slash >= 0) {
          try {
            FS.mkdir(K.key(name.slice(0, slash)));
          } catch (err) {}
        }
        FS.writeFile(K.key(name), bytes);
      });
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
        if (!K.mayLose('playing ' + file.name + ' ends it')) {
          K.message('Not played: the game goes on.');
          return;
        }
        file.text().then(R.play);
      });
    }
    // A replay link opened in the tab plays at once, once the player has
    // agreed to lose a game in progress.
    window.addEventListener('hashchange', function () {
      if (!R.fromAddress()) return;
      const text = R.pending;
      R.pending = null;
      if (K.mayLose("playing the page address's replay ends it")) R.play(text);
      else K.message("Not played: the game goes on. Open the replay's link again to play it.");
    });
    R.fromAddress();
    K.replayTap = R.tap;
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
    R.speed = 0;
    if (text === null) return 0;
    R.verdict = null;
    const size = lengthBytesUTF8(text) + 1;
    const p = _malloc(size);
    stringToUTF8(text, p, size);
    return p;
  },

  // The stored logs into the game's folder, under the table's lock, before
  // the game's log is added and the oldest dropped: the keeper counts the
  // stored lists, so that a log another tab saved since this one started
  // is kept (and counted among the last games). kupra2_web_keep_logs then
  // writes what changed and releases the lock. A lock not had in time
  // leaves the folder as it is, and the save then touches only the logs
  // this tab has seen.
  kupra2_web_lock_logs__deps: ['$R', '$K', '$FS'],
  kupra2_web_lock_logs: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      R.logsBefore = R.logsIn(R.logFiles());
      if (K.storage !== 'ok') {
        wakeUp(0);
        return;
      }
      K.takeLock('KUPRA_2.DAT')
        .then(function (release) {
          R.logsRelease = release;
          return R.readStoredLogs();
        })
        .then(
          function (stored) {
            R.placeLogs(stored);
            R.logsBefore = stored;
            wakeUp(0);
          },
          function (err) {
            R.releaseLogs();
            K.message("The game's logs kept by other tabs could not be read: " + K.reason(err));
            wakeUp(1);
          },
        );
    });
  },

  // The logs that changed in the game's folder since kupra2_web_lock_logs
  // into the browser's storage, in one transaction: those added or
  // rewritten (last-game.keys), and those the keeper dropped; every other
  // stored log stays as it is.
  kupra2_web_keep_logs__deps: ['$R', '$K', '$FS'],
  kupra2_web_keep_logs: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      const before = R.logsBefore || new Map();
      R.logsBefore = null;
      if (K.storage !== 'ok') {
        R.releaseLogs();
        wakeUp(0);
        return;
      }
      const now = R.logsIn(R.logFiles());
      K.transaction('readwrite', function (store) {
        for (const name of before.keys()) if (!now.has(name)) store.delete(K.key(name));
        now.forEach(function (bytes, name) {
          if (!R.sameBytes(before.get(name), bytes))
            store.put({ timestamp: new Date(), mode: 33188, contents: bytes }, K.key(name));
        });
      }).then(
        function () {
          R.releaseLogs();
          wakeUp(0);
        },
        function (err) {
          R.releaseLogs();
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
