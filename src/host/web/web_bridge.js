// The page's side of the browser host (web_host.cpp, web_main.cpp), in
// rooms that each add their part to one object, K, the page's state and
// its functions:
//   web_bridge.js   (this file, first) the flags the program reads, the
//                   waits, the page's wiring at the program's start, the
//                   sentences for a page that cannot play, the end of a
//                   run, and what the browser test reads (window.kupra2)
//   web_storage.js  the game's folder in the browser's storage (IndexedDB),
//                   read as the page starts
//   web_files.js    the BEST PLAYERS file as the game reads and saves it,
//                   under a lock all tabs see
//   web_input.js    the keys, the taps on the name entry, game controllers
//   web_sound.js    Web Audio with its volume
//   web_layout.js   the help, the picture's size and scaling, the table's
//                   file for the player, the end of a run's button
// Emscripten reads each --js-library file in turn when it links, as
// JavaScript of its own: each later room merges its members into the K
// this file defines, so that the page gets one object, as if it were
// written in one place. The program's calls (kupra2_web_*) are each in the
// room of their concern and all depend on $K.

mergeInto(LibraryManager.library, {
  $K__deps: ['$FS'],
  $K__postset:
    'K.stored = K.readAll().then(function (files) { return { files: files }; }, ' +
    'function (err) { return { err: err }; }); addOnPreRun(K.preRun);',
  $K: {
    restart: false,
    wake: null, // ends the wait in progress
    held: false, // the help shows: the game waits
    messages: null, // the channel that starts a short wait's timer afresh
    afterMessage: null,
    playing: false, // a game in progress, or a result not yet saved
    result: null, // a result to record, for the browser test
    // For the browser test and the benchmarks.
    figures: { firstPicture: null, keyToCanvas: [] },
    state: 'loading',
    endMessage: '',

    element: function (id) {
      return document.getElementById(id);
    },

    // Every change of the keys queued, of a new run asked for or of the
    // help goes to the program's memory before the game is woken: the
    // program reads these flags there at every poll and wait (WebDevice's
    // PageFlags), with no call out to the page.
    flags: 0, // where they lie, an index into HEAP32; 0 before the program shares them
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

    // Whether something that ends the run may go on: with a game in
    // progress, or a result not yet saved, the player is asked first, as
    // leaving the page asks.
    mayLose: function (what) {
      if (!K.playing) return true;
      return window.confirm(
        'A game is in progress, or its result is not yet saved: ' + what + ', and what is not saved is lost. Go on?',
      );
    },

    // The program stopped on an error of its own, or never started.
    stopped: function (what) {
      if (K.state === 'stopped') return;
      what = String(what || '');
      let text;
      if (K.state === 'loading' && /wasm|fetch|WebAssembly|compile|instantiate/i.test(what))
        text =
          'The game could not be loaded: its program (kupra2.wasm) did not arrive or is damaged. ' +
          'Check the connection and reload the page.';
      else
        text =
          'The game stopped on an error in its program and cannot go on. Reload the page to play again. (' +
          what.replace(/^Aborted\((.*)\)[\s\S]*$/, '$1').slice(0, 200) +
          ')';
      K.state = 'stopped';
      K.playing = false;
      K.notice(text);
      if (window.kupra2ShowHelp) kupra2ShowHelp();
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
      button.addEventListener('contextmenu', function (e) {
        e.preventDefault();
      });
    }
    const click = function (id, f) {
      K.element(id).addEventListener('click', function () {
        f();
        K.focusGame();
      });
    };
    click('full', K.toggleFullscreen);
    click('help-button', function () {
      K.showHelp(!K.held);
    });
    click('mute', K.toggleMute);
    click('softer', function () {
      K.changeVolume(-10);
    });
    click('louder', function () {
      K.changeVolume(10);
    });
    // The quit key, as Pause gives it.
    click('quit', function () {
      K.press('Pause', performance.now(), 0);
    });
    click('download', K.download);
    const picker = K.element('picker');
    K.element('upload').addEventListener('click', function () {
      picker.click();
    });
    picker.addEventListener('change', function () {
      const file = picker.files[0];
      picker.value = '';
      if (!file) return;
      if (file.size > 1 << 20) {
        K.message('Not loaded: ' + file.name + ' is far larger than a KUPRA_2.DAT');
        return;
      }
      if (!K.mayLose('loading ' + file.name + ' starts the game again')) {
        K.message('Not loaded: the game goes on.');
        return;
      }
      file
        .arrayBuffer()
        .then(function (buffer) {
          return K.upload(new Uint8Array(buffer));
        })
        .then(K.focusGame);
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
    window.addEventListener('gamepadconnected', function () {
      if (!K.padLoop) K.pollPads();
    });
    window.addEventListener('resize', K.layout);
    document.addEventListener('fullscreenchange', K.layout);
    K.watchNameEntry();
    K.applySound();
    K.layout();
    K.focusGame();
    K.element('notice').hidden = true;
    K.state = 'running';

    window.kupra2 = {
      keyLog: function () {
        return UTF8ToString(_kupra2_key_log());
      },
      textLayer: function () {
        return UTF8ToString(_kupra2_text_layer());
      },
      figures: K.figures,
      sounds: K.sounds,
      blocks: K.blocks,
      audioState: function () {
        return K.audio ? (K.audioAsleep ? 'asleep' : K.audio.state) : 'none';
      },
      audioTime: function () {
        return K.audio ? K.audio.currentTime : 0;
      },
      // The clock's step and its longest start or wake (ms), as measured.
      audioClock: function () {
        return { step: K.clockStep, measured: K.clockStepMeasured, wake: K.clockWake };
      },
      audioLevel: function () {
        return K.gain ? K.gain.gain.value : null;
      },
      state: function () {
        return K.state;
      },
      endMessage: function () {
        return K.endMessage;
      },
      playing: function () {
        return K.playing;
      },
      held: function () {
        return K.held;
      },
      settings: function () {
        return Object.assign({}, K.settings);
      },
      layout: function () {
        return K.layoutFigures;
      },
      storage: function () {
        return K.storage;
      },
      upload: function (bytes) {
        return K.upload(bytes);
      },
      storedTable: function () {
        try {
          return FS.readFile(K.key('KUPRA_2.DAT'));
        } catch (err) {
          return null;
        }
      },
      // The game's end of a game for a given result, from its name entry
      // on, the next time the program starts a run: for the browser test,
      // which needs results to save more quickly than games are played.
      // A new run, as the end's button starts one (the world table's
      // Daily game).
      startAgain: function () {
        K.again();
      },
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
      K.afterMessage = function () {
        if (!done) timer = setTimeout(finish, ms);
      };
      K.messages.port2.postMessage(0);
    });
  },

  // The program's flags (K.syncFlags) are at `flags`, or nowhere (0).
  kupra2_web_share_flags__deps: ['$K'],
  kupra2_web_share_flags: function (flags) {
    K.flags = flags >> 2;
    K.syncFlags();
  },

  // A game whose result entered the table has ended: the page offers to
  // send its log to the world table (world.js).
  kupra2_web_game_placed: function (log) {
    if (window.kupra2World) window.kupra2World.offer(UTF8ToString(log));
  },

  // The start the world table dealt for the title now beginning (world.js),
  // or 0 (to be freed by the caller).
  kupra2_web_take_start__deps: ['malloc'],
  kupra2_web_take_start: function () {
    const text = window.kupra2World ? window.kupra2World.takeStart() : null;
    if (typeof text !== 'string' || text === '') return 0;
    const size = lengthBytesUTF8(text) + 1;
    const p = _malloc(size);
    stringToUTF8(text, p, size);
    return p;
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

  kupra2_web_message__deps: ['$K'],
  kupra2_web_message: function (text) {
    K.message(UTF8ToString(text));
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
        setTimeout(function () {
          navigator.serviceWorker.register('sw.js').catch(function () {});
        }, 500);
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
