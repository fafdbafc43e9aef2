#include "server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "connection.h"

namespace kzhost {

Server::~Server() {
  for (auto& c : connections_) c->session->Shutdown();
  Reap(true);
}

bool Server::Listen(uint16_t port, std::string* error) {
  return listener_.Listen("127.0.0.1", port, error);
}

void Server::Reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || (*it)->done.load()) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::Run(int stop_fd) {
  for (;;) {
    struct pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int rc = ::poll(fds, 2, 1000);
    if (rc < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;
    Reap(false);
    if (rc <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    int fd = listener_.Accept(0);
    if (fd < 0) continue;
    std::unique_ptr<Connection> c(new (std::nothrow) Connection);
    if (c) c->session.reset(new (std::nothrow) KZSim());
    if (!c || !c->session) {
      ::close(fd);
      continue;
    }
    // Adopted here, before the thread runs, so that a stop reaches it.
    c->session->AdoptSocket(fd);
    Connection* raw = c.get();
    const Dispatcher* dispatcher = dispatcher_;
    try {
      c->thread = std::thread([raw, dispatcher] {
        ServeConnection(*raw->session, *dispatcher);
        raw->session->Shutdown();
        raw->done.store(true);
      });
      connections_.push_back(std::move(c));
    } catch (...) {
      // No thread to be had: the session closes the connection as it goes.
    }
  }
  listener_.Close();
  for (auto& c : connections_) c->session->Shutdown();
  Reap(true);
}

}  // namespace kzhost
