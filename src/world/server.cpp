#include "world/server.h"

#include "world/http_transport.h"
#include "world/routes.h"

namespace kupra2::world {

struct WorldServer::Impl {
    Impl(Store& store, ServerConfig c) : config(std::move(c)) {
        routes = std::make_unique<WorldRoutes>(store, config);
        TransportLimits limits;
        limits.max_body = config.max_body;
        limits.header_seconds = config.read_timeout_seconds;
        limits.body_seconds = config.body_seconds;
        limits.connection_seconds = config.connection_seconds;
        limits.max_connections = config.max_connections;
        // Behind a proxy every connection comes from the proxy: the cap of
        // one address would be a cap of all, and the proxy limits its
        // clients itself.
        limits.max_per_address = config.behind_proxy ? config.max_connections : config.max_per_address;
        limits.io_threads = config.io_threads;
        transport = std::make_unique<HttpTransport>(
            limits, routes->handlers([this] { return transport ? transport->connections() : std::size_t(0); }));
    }
    ~Impl() {
        transport->stop();
        // The work in hand ends first: what it answers goes to connections
        // the transport still holds.
        routes.reset();
        transport.reset();
    }

    ServerConfig config;
    std::unique_ptr<WorldRoutes> routes;
    std::unique_ptr<HttpTransport> transport;
};

WorldServer::WorldServer(Store& store, ServerConfig config) : impl_(std::make_unique<Impl>(store, std::move(config))) {}

WorldServer::~WorldServer() = default;

int WorldServer::bind() { return impl_->transport->bind(impl_->config.listen, impl_->config.port); }

void WorldServer::run() { impl_->transport->run(); }

void WorldServer::stop() { impl_->transport->stop(); }

}  // namespace kupra2::world
