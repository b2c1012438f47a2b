// The page's service worker: it keeps the page's files as the set of one
// build, so that the page plays offline after its first visit, and takes a
// new build only whole. Beside the files the build writes build.json: the
// build's version and each file's SHA-256. Each load asks the network for
// build.json; a new version's files are fetched and checked against their
// hashes, and become the set the page is served from only once every one
// has arrived as listed. A file missing, one of another build (a deploy
// half copied, a fetch dropped) or no network: the set kept serves, whole.
const FILES = ['index.html', 'kupra2.js', 'kupra2.wasm', 'world.js', 'manifest.webmanifest', 'icon.svg'];
const SET = 'kupra2-build-'; // a build's cache: SET + its version
const CURRENT = 'kupra2-current'; // the version served, as one entry
const LIST_WAIT_MS = 4000; // for build.json, before the set kept serves

const scope = self.registration.scope;
const address = (file) => new URL(file, scope).href;
const PAGE = new Map(FILES.map((f) => [address(f), f]));
PAGE.set(scope, 'index.html');

async function currentVersion() {
  const kept = await (await caches.open(CURRENT)).match(address('current-version'));
  return kept ? kept.text() : null;
}

async function setCurrent(version) {
  await (await caches.open(CURRENT)).put(address('current-version'), new Response(version));
  for (const name of await caches.keys()) if (name !== CURRENT && name !== SET + version) await caches.delete(name);
}

const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');

// build.json from the network, or null when it does not come in time or is
// not a list of every file.
async function buildList() {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), LIST_WAIT_MS);
  try {
    const response = await fetch(address('build.json'), { cache: 'no-cache', signal: abort.signal });
    if (!response.ok) return null;
    const list = await response.json();
    if (typeof list.version !== 'string' || !/^[0-9a-f]{64}$/.test(list.version)) return null;
    if (!FILES.every((f) => typeof list.files[f] === 'string')) return null;
    return list;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

// Every file of a build, each checked against its hash, then kept together.
async function fetchSet(list) {
  const responses = [];
  for (const f of FILES) {
    const response = await fetch(address(f), { cache: 'no-cache' });
    if (!response.ok) throw new Error(`${f}: the server answered ${response.status}`);
    const hash = hex(await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer()));
    if (hash !== list.files[f]) throw new Error(`${f} is not of the build listed`);
    responses.push([f, response]);
  }
  const cache = await caches.open(SET + list.version);
  for (const [f, response] of responses) await cache.put(address(f), response);
}

// The version to serve from: a new build once it has arrived whole, else
// the one kept. One update at a time.
let updating = null;
function update() {
  if (!updating)
    updating = (async () => {
      const kept = await currentVersion();
      const list = await buildList();
      if (!list || list.version === kept) return kept;
      try {
        await fetchSet(list);
      } catch {
        await caches.delete(SET + list.version);
        return kept;
      }
      await setCurrent(list.version);
      return list.version;
    })().finally(() => {
      updating = null;
    });
  return updating;
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    update().then((version) => {
      if (!version) throw new Error('no whole build to keep');
      return self.skipWaiting();
    }),
  );
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

// The version each page was loaded from, so that the files it asks for
// later are of its own build while another tab loads a newer one.
const pageVersions = new Map();

async function serve(event, file) {
  const request = event.request;
  let version;
  if (request.mode === 'navigate') {
    version = await update().catch(() => currentVersion());
    if (event.resultingClientId) pageVersions.set(event.resultingClientId, version);
  } else {
    version = pageVersions.get(event.clientId) || (await currentVersion());
  }
  const kept = version && (await (await caches.open(SET + version)).match(address(file)));
  return kept || fetch(request);
}

// The page's own files, by their address; anything else (the world
// table's server) goes to the network as if there were no worker.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  url.search = '';
  url.hash = '';
  const file = PAGE.get(url.href);
  if (event.request.method !== 'GET' || !file) return;
  event.respondWith(serve(event, file));
});
