// The page's service worker: it keeps the page's files, so that the page
// plays offline after its first visit. Every load asks the network first,
// so a new build is taken (and kept) at the next load; without a network
// the kept copy serves.
const CACHE = 'kupra2-site';
const FILES = ['./', 'index.html', 'kupra2.js', 'kupra2.wasm', 'world.js', 'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'no-cache' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

// The page's own files, by their address; anything else (the world
// table's server) goes to the network as if there were no worker.
const PAGE = new Set(FILES.map((f) => new URL(f, self.registration.scope).href));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  url.search = '';
  url.hash = '';
  if (request.method !== 'GET' || !PAGE.has(url.href)) return;
  event.respondWith(
    fetch(request, { cache: 'no-cache' }).then(
      (response) => {
        if (response.ok) {
          const copy = response.clone();
          event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
        }
        return response;
      },
      () =>
        caches
          .match(request, { ignoreSearch: true })
          .then((kept) => kept || (request.mode === 'navigate' ? caches.match('index.html') : Response.error())),
    ),
  );
});
