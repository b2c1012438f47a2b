// The page's sound: Web Audio, made at the first key, click or touch and
// asleep while nothing plays, the game's sound blocks on its clock, and the
// volume and mute kept in the browser as the window keeps its settings. Its
// part of the page's object K (web_bridge.js says how the parts join) and
// the program's calls for its sound.

mergeInto(LibraryManager.library, {
  $K: Object.assign(LibraryManager.library.$K, {
    audio: null, // the AudioContext, once there has been a key, click or touch
    gain: null,
    audioAsleep: false, // suspended while idle (not waiting for a first key)
    // The audio clock as measured: whether it runs (it stands while the
    // context starts or wakes, which takes an engine from a few ms to over
    // a second), the longest start or wake seen (ms), and its step (s): a
    // reading lags what plays by up to that (Firefox's moves in about 17 ms
    // steps). Until measured, a step longer than any engine's.
    clockRuns: false,
    clockWake: 0,
    clockStep: 0.025,
    clockStepMeasured: false,
    clockWatch: 0,
    clockGaveUp: false,
    idleTimer: 0,
    idleAt: 0, // when the audio may sleep, if no sound plays by then
    sources: [],
    provisional: null, // id -> the source of a block that may be called back (a Map)
    settings: { volume: 100, muted: false },
    // What was played, for the browser test and the benchmarks.
    sounds: [],
    blocks: [],

    // Sound may start only after a key, click or touch. The context is made
    // at the first of them (making it costs a moment) and resumed there.
    startAudio: function () {
      const AudioContext = window.AudioContext || window.webkitAudioContext;
      if (!AudioContext) return;
      let made = false;
      if (!K.audio) {
        try {
          K.audio = new AudioContext();
          K.gain = K.audio.createGain();
          K.gain.gain.value = K.level();
          K.gain.connect(K.audio.destination);
          made = true;
        } catch (err) {
          K.audio = null;
          return;
        }
      }
      // (A context made running still has its clock measured.)
      if ((made || K.audio.state !== 'running') && !K.audioAsleep && !K.held) K.resumeAudio();
      if (K.sources.length === 0) K.idleAudio();
    },

    // Resumes the context (made or woken) and watches its clock until it
    // runs, measuring how long that took and the clock's step.
    resumeAudio: function () {
      K.audio.resume().catch(function () {});
      if (K.clockWatch) return;
      K.clockRuns = false;
      K.clockGaveUp = false;
      const asked = performance.now();
      let last = K.audio.currentTime;
      let lastAt = asked;
      const steps = [];
      const look = function () {
        K.clockWatch = 0;
        if (!K.audio || K.audio.state === 'closed') return;
        const t = K.audio.currentTime;
        const at = performance.now();
        if (t !== last) {
          if (!K.clockRuns) {
            K.clockRuns = true;
            K.clockWake = Math.max(K.clockWake, at - asked);
            K.wakeUp();
          } else {
            steps.push(t - last);
          }
          last = t;
          lastAt = at;
        }
        // A few steps are enough; a clock that has stood for long stops
        // being looked at (the next sound asks again), and the game no
        // longer waits for it.
        if (!K.clockRuns && at - lastAt > 5000) K.clockGaveUp = true;
        if (steps.length >= 6 || at - lastAt > 5000) {
          if (steps.length) {
            const step = Math.min.apply(null, steps);
            K.clockStep = K.clockStepMeasured ? Math.max(K.clockStep, step) : step;
            K.clockStepMeasured = true;
          }
          return;
        }
        K.clockWatch = setTimeout(look, 1);
      };
      K.clockWatch = setTimeout(look, 1);
    },

    suspendAudio: function () {
      K.clockRuns = false;
      K.audio.suspend().catch(function () {});
    },

    // With nothing to play for a while the context is suspended, which
    // stops its audio thread (a running one costs the page about 2 % of a
    // core, in silence as well); the next sound resumes it. Its clock
    // stands still meanwhile, and the sound starts once it runs again.
    // The audio sleeps once 2 s have passed with no sound and no key. A key
    // only moves that moment on: setting a timer afresh at every key would
    // cost the key's own task tens of microseconds before its effect shows.
    wakeWorthIt: 100, // ms
    idleAudio: function () {
      K.idleAt = performance.now() + 2000;
      if (!K.idleTimer) K.idleTimer = setTimeout(K.checkIdle, 2000);
    },
    checkIdle: function () {
      K.idleTimer = 0;
      if (K.sources.length !== 0) return; // the last sound's end looks again
      const left = K.idleAt - performance.now();
      if (left > 0) K.idleTimer = setTimeout(K.checkIdle, left);
      // Asleep only where waking is quick: a sound after a silence waits
      // for the clock to run again.
      else if (K.audio.state === 'running' && K.clockWake <= K.wakeWorthIt) {
        K.audioAsleep = true;
        K.suspendAudio();
      }
    },

    level: function () {
      return K.settings.muted ? 0 : K.settings.volume / 100;
    },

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
  }),

  kupra2_web_audio_rate__deps: ['$K'],
  kupra2_web_audio_rate: function () {
    return K.audio ? K.audio.sampleRate : 0;
  },

  kupra2_web_audio_step__deps: ['$K'],
  kupra2_web_audio_step: function () {
    if (K.audio && !K.audioAsleep && K.clockRuns && K.audio.state === 'running') return K.clockStep;
    return K.clockGaveUp ? -2 : -1;
  },

  kupra2_web_audio_wake__deps: ['$K'],
  kupra2_web_audio_wake: function () {
    if (!K.audio || K.held) return;
    if (K.audioAsleep) K.audioAsleep = false;
    if (!K.clockRuns || K.audio.state !== 'running') K.resumeAudio();
    clearTimeout(K.idleTimer);
    K.idleTimer = 0;
  },

  kupra2_web_audio_time__deps: ['$K'],
  kupra2_web_audio_time: function () {
    return K.audio ? K.audio.currentTime : 0;
  },

  kupra2_web_audio_play__deps: ['$K'],
  kupra2_web_audio_play: function (samples, count, when, id, provisional) {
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
      K.blocks.push({
        when: when,
        samples: count,
        rate: K.audio.sampleRate,
        id: id,
        provisional: !!provisional,
        calledBack: false,
      });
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
      K.sounds.push({
        what: UTF8ToString(what),
        begin: begin,
        end: end,
        called: called,
        returned: returned,
        audible: !!audible,
      });
  },
});
