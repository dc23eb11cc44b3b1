// A loopback stand-in for the upload service that accepts everything and keeps nothing, so
// the benchmark measures the sender. Prints its port, then serves until killed.
//   upload_standin [port]

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    httplib::Server server;
    std::atomic<long long> received{0};

    server.Get(R"(/api/uploads/([^/]+))", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    server.Put(R"(/api/uploads/([^/]+))",
               [&received](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& content) {
                   content([&received](const char*, size_t n) {
                       received += static_cast<long long>(n);
                       return true;
                   });
                   res.status = 201;
               });
    server.Post(R"(/api/uploads/([^/]+)/([^/]+)/_finalize)", [](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content(R"({"slug":"bench"})", "application/json");
    });

    int port = argc > 1 ? std::atoi(argv[1]) : 0;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "upload_standin: cannot listen\n");
        return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
