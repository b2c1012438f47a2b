// The page's side of the browser host (web_host.cpp, web_main.cpp): the
// canvas and its scaling, the keys and the touch buttons, the waits, Web
// Audio, the files in the browser's storage, the end of a run, and what the
// browser test reads (window.kupra2).

mergeInto(LibraryManager.library, {
  $K__deps: ['$FS'],
  $K: {
    keys: [],          // key presses not yet taken: {code, time, mods}
    restart: false,
    wake: null,        // ends the wait in progress
    canvas: null,
    context2d: null,
    audio: null,       // the AudioContext, once there has been a key, click or touch
    gain: null,
    audioAsleep: false,  // suspended while idle (not waiting for a first key)
    idleTimer: 0,
    sources: [],
    provisional: null,  // id -> the source of a block that may be called back (a Map)
    filesChanged: false,  // a file loaded here waits to go to the browser's storage
    messages: null,    // the channel that starts a short wait's timer afresh
    afterMessage: null,
    // For the browser test and the benchmarks.
    figures: { firstPicture: null, keyToCanvas: [] },
    sounds: [],
    blocks: [],
    state: 'loading',
    endMessage: '',

    element: function (id) { return document.getElementById(id); },

    wakeUp: function () { if (K.wake) K.wake(); },

    // Keys: by KeyboardEvent.code, so that any layout gives the same keys.
    // While the canvas has focus the browser gets none of the keys it would
    // otherwise act on (arrows scrolling, the blank, F-keys), except its
    // shortcuts with Ctrl, Alt or Meta; Ctrl+C is the game's quit key.
    onKeyDown: function (e) {
      K.startAudio();
      if (e.code === 'F11') {
        e.preventDefault();
        if (!e.repeat) K.toggleFullscreen();
        return;
      }
      const ctrlC = e.ctrlKey && e.code === 'KeyC';
      if ((e.ctrlKey || e.altKey || e.metaKey) && !ctrlC) return;
      if (e.code === 'Tab') return;  // the way to the buttons
      e.preventDefault();
      K.press(e.code, e.timeStamp, (e.shiftKey ? 1 : 0) | (e.getModifierState('CapsLock') ? 2 : 0) | (e.ctrlKey ? 4 : 0));
    },

    press: function (code, time, mods) {
      // Only guards memory against a key held for hours.
      if (K.keys.length < 100000) K.keys.push({ code: code, time: time, mods: mods });
      K.wakeUp();
    },

    // Sound may start only after a key, click or touch. The context is made
    // at the first of them (making it costs a moment) and resumed there.
    startAudio: function () {
      const AudioContext = window.AudioContext || window.webkitAudioContext;
      if (!AudioContext) return;
      if (!K.audio) {
        try {
          K.audio = new AudioContext();
          K.gain = K.audio.createGain();
          K.gain.connect(K.audio.destination);
        } catch (err) {
          K.audio = null;
          return;
        }
      }
      if (K.audio.state !== 'running' && !K.audioAsleep) K.audio.resume().catch(function () {});
      if (K.sources.length === 0) K.idleAudio();
    },

    // With nothing to play for a while the context is suspended, which
    // stops its audio thread (a running one costs the page about 2 % of a
    // core, in silence as well); the next sound resumes it. Its clock
    // stands still meanwhile, and the sound starts once it runs again.
    idleAudio: function () {
      clearTimeout(K.idleTimer);
      K.idleTimer = setTimeout(function () {
        if (K.sources.length === 0 && K.audio.state === 'running') {
          K.audioAsleep = true;
          K.audio.suspend().catch(function () {});
        }
      }, 2000);
    },

    toggleFullscreen: function () {
      const stage = K.element('stage');
      if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
      else if (stage.requestFullscreen) stage.requestFullscreen().catch(function () {});
      K.canvas.focus();
    },

    // The picture at the largest whole scale of device pixels that fits,
    // at 16:10 with square pixels, as the window's sharp view; as large as
    // fits where not even twice the size does on a touch screen, or once
    // on any.
    layout: function () {
      const stage = K.element('stage');
      const touch = K.element('touch');
      const full = document.fullscreenElement === stage;
      const coarse = window.matchMedia('(pointer: coarse)').matches;
      document.body.classList.toggle('touch', coarse);
      const wide = window.innerWidth > window.innerHeight;
      document.body.classList.toggle('beside', coarse && wide);
      let w = full ? window.innerWidth : stage.clientWidth;
      let h = window.innerHeight - (full ? 0 : K.element('bar').offsetHeight + 16);
      if (coarse) {
        if (wide) w -= touch.offsetWidth + 8;
        else h -= touch.offsetHeight + 8;
      }
      const dpr = window.devicePixelRatio || 1;
      const whole = Math.floor(Math.min(w * dpr / 640, h * dpr / 400));
      let scale = whole / dpr;
      // A phone's screen has pixels too small to see one by one: there the
      // picture fills what it can rather than stay at one pixel each.
      if (whole < 1 || (whole < 2 && coarse)) scale = Math.max(0.25, Math.min(w / 640, h / 400));
      K.canvas.style.width = (640 * scale) + 'px';
      K.canvas.style.height = (400 * scale) + 'px';
    },

    message: function (text) {
      K.element('status').textContent = text;
    },

    download: function () {
      let bytes;
      try {
        bytes = FS.readFile('/kupra2/KUPRA_2.DAT');
      } catch (err) {
        // Not written yet: the table the game starts from.
        const text = _kupra2_shipped_table();
        let end = text;
        while (HEAPU8[end]) ++end;
        bytes = HEAPU8.slice(text, end);
      }
      const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = 'KUPRA_2.DAT';
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
      K.canvas.focus();
    },

    // A file the player loads goes through the game's own reader first; a
    // file it would refuse is refused with its report and the table kept is
    // left as it is. A good one replaces it whole, and the game starts anew
    // from it.
    upload: function (bytes) {
      const check = '/kupra2-check';
      try { FS.mkdir(check); } catch (err) {}
      FS.writeFile(check + '/KUPRA_2.DAT', bytes);
      const report = UTF8ToString(_kupra2_check_table(allocateUTF8OnStack(check)));
      FS.unlink(check + '/KUPRA_2.DAT');
      if (report) {
        K.message('Not loaded: ' + report);
        return false;
      }
      FS.writeFile('/kupra2/KUPRA_2.DAT.load', bytes);
      FS.rename('/kupra2/KUPRA_2.DAT.load', '/kupra2/KUPRA_2.DAT');
      K.filesChanged = true;
      K.message('Loaded KUPRA_2.DAT: the game starts again with its table.');
      K.hideEnd();
      K.restart = true;
      K.wakeUp();
      return true;
    },

    hideEnd: function () {
      K.element('end').hidden = true;
      K.state = 'running';
    },
  },

  kupra2_web_init__deps: ['$K'],
  kupra2_web_init: function () {
    K.provisional = new Map();
    K.canvas = K.element('screen');
    // A desynchronized canvas goes to the screen without waiting for the
    // rest of the page: a key's effect shows sooner, and each picture costs
    // the browser about half as much.
    K.context2d = K.canvas.getContext('2d', { alpha: false, desynchronized: true });
    K.context2d.fillStyle = '#000';
    K.context2d.fillRect(0, 0, 640, 400);
    K.canvas.addEventListener('keydown', K.onKeyDown);
    K.canvas.addEventListener('mousedown', function () { K.startAudio(); K.canvas.focus(); });
    for (const type of ['pointerup', 'touchend']) document.addEventListener(type, K.startAudio, true);
    // The touch buttons act as their keys on the touch, and keep the focus
    // on the canvas.
    for (const button of document.querySelectorAll('#touch button')) {
      button.addEventListener('pointerdown', function (e) {
        e.preventDefault();
        K.startAudio();
        K.press(button.dataset.code, e.timeStamp, 0);
      });
      button.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    }
    K.element('full').addEventListener('click', K.toggleFullscreen);
    K.element('download').addEventListener('click', K.download);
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
      file.arrayBuffer().then(function (buffer) { K.upload(new Uint8Array(buffer)); K.canvas.focus(); });
    });
    K.element('again').addEventListener('click', function () {
      K.hideEnd();
      K.message('');
      K.restart = true;
      K.wakeUp();
      K.canvas.focus();
    });
    window.addEventListener('resize', K.layout);
    document.addEventListener('fullscreenchange', K.layout);
    K.layout();
    K.canvas.focus();
    K.state = 'running';

    window.kupra2 = {
      keyLog: function () { return UTF8ToString(_kupra2_key_log()); },
      textLayer: function () { return UTF8ToString(_kupra2_text_layer()); },
      figures: K.figures,
      sounds: K.sounds,
      blocks: K.blocks,
      audioState: function () { return K.audio ? (K.audioAsleep ? 'asleep' : K.audio.state) : 'none'; },
      audioTime: function () { return K.audio ? K.audio.currentTime : 0; },
      state: function () { return K.state; },
      endMessage: function () { return K.endMessage; },
      upload: function (bytes) { return K.upload(bytes); },
      storedTable: function () {
        try { return FS.readFile('/kupra2/KUPRA_2.DAT'); } catch (err) { return null; }
      },
    };
  },

  // Waits up to `ms`; a key, the quit key or the page's request ends the
  // wait at once. Browsers keep a timer set from within a timer's callback
  // no shorter than 4 ms once such timers nest deeply, as every wait here
  // would: a short wait is set from a message the page posts to itself,
  // which starts the nesting afresh.
  kupra2_web_wait__deps: ['$K'],
  kupra2_web_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      let timer = 0;
      let done = false;
      function finish() {
        if (done) return;
        done = true;
        K.wake = null;
        if (timer) clearTimeout(timer);
        wakeUp();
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

  kupra2_web_next_key__deps: ['$K'],
  kupra2_web_next_key: function (code, size, time, mods) {
    const e = K.keys.shift();
    if (!e) return 0;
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
    return r ? 1 : 0;
  },

  kupra2_web_present__deps: ['$K'],
  kupra2_web_present: function (rgba, first, count) {
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba + first * 2560, count * 2560);
    K.context2d.putImageData(new ImageData(bytes, 640, count), 0, first);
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
      K.audio.resume().catch(function () {});
    }
    clearTimeout(K.idleTimer);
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
    g.setValueAtTime(1, t);
    g.linearRampToValueAtTime(0, t + 0.01);
    for (const s of K.sources) s.stop(t + 0.01);
    K.sources.length = 0;
    K.provisional.clear();
    g.setValueAtTime(1, t + 0.02);
  },

  kupra2_web_sound_done__deps: ['$K'],
  kupra2_web_sound_done: function (what, begin, end, called, returned, audible) {
    if (K.sounds.length < 20000)
      K.sounds.push({ what: UTF8ToString(what), begin: begin, end: end, called: called, returned: returned, audible: !!audible });
  },

  // True when the page has loaded a file into the game's folder since the
  // last store.
  kupra2_web_files_changed__deps: ['$K'],
  kupra2_web_files_changed: function () {
    return K.filesChanged ? 1 : 0;
  },

  // Hands the files to the browser's storage (IndexedDB) and waits until
  // they are kept: all of a save or none of it, in one transaction.
  kupra2_web_store_files__deps: ['$K', '$IDBFS'],
  kupra2_web_store_files: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      K.filesChanged = false;
      FS.syncfs(false, function (err) {
        if (err) K.message('The BEST PLAYERS table could not be kept in this browser\'s storage: ' + err);
        wakeUp(err ? 1 : 0);
      });
    });
  },

  kupra2_web_figure__deps: ['$K'],
  kupra2_web_figure: function (name, value) {
    name = UTF8ToString(name);
    if (Array.isArray(K.figures[name])) K.figures[name].push(value);
    else K.figures[name] = value;
  },

  kupra2_web_ended__deps: ['$K'],
  kupra2_web_ended: function (kind, detail) {
    K.endMessage = kind === 1 ? UTF8ToString(detail) : '';
    K.element('end-text').textContent = kind === 1 ? K.endMessage : 'The game has ended.';
    K.element('end').hidden = false;
    K.state = 'ended';
    K.element('again').focus();
  },
});
