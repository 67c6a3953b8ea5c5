// A PostgreSQL server of the tests' own: initdb and pg_ctl in a temporary folder, listening on
// a free loopback port, stopped and removed when the object goes. The server refuses to run as
// root, so under root it runs as the unprivileged user "nobody".
#pragma once

#include <memory>
#include <string>

class Tpostgres_server {
public:
    // Starts a server; when it cannot (no server binaries, initdb failing), why() says so and
    // location() is empty.
    Tpostgres_server();
    ~Tpostgres_server();
    Tpostgres_server(const Tpostgres_server&) = delete;
    Tpostgres_server& operator=(const Tpostgres_server&) = delete;

    bool running() const { return !url.empty(); }
    const std::string& why() const { return problem; }
    // A new empty database on the server, as a postgresql:// location.
    std::string new_database();

private:
    std::string folder, bin, url, problem;
    int port = 0;
    int databases = 0;
};

// The one server of this test process, started at first use.
Tpostgres_server& postgres_server();
