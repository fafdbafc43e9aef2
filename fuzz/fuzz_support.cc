/*
 * Prepares the process, the connections and the message bytes that fuzz targets work with.
 * SetUpHome has to run first, since it sets the home and checks the database, and AfterInput does
 * nothing until HomeDir is filled. FillExample and Touch walk the same NetLayout description for
 * opposite ends: one fills a zeroed structure for NetEncode, the other checks the pointers and
 * counts of a received one. Failed set-up and failed checks both end in Die.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>

#include "platform/db/db_conn.h"
#include "platform/net/net_codec.h"
#include "platform/net/net_socket.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"

namespace kzfuzz {

namespace {

// abort does not run atexit handlers, so RemoveHome is skipped and the temporary home stays on
// disk.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "fuzz set-up: %s\n", what.c_str());
  std::abort();
}

std::string& HomeDir() {
  static std::string dir;
  return dir;
}

void RemoveHome() {
  // The error_code overload keeps a failed removal from throwing while the process exits.
  std::error_code ignored;
  if (!HomeDir().empty()) std::filesystem::remove_all(HomeDir(), ignored);
}

void Store(char* p, const void* v, size_t n) { std::memcpy(p, v, n); }

// Fills the owned pointers of `fixed` (a structure of `layout`) with example
// parts kept alive in `keep`.
void FillExample(const kzplatform::NetLayout& layout, char* fixed, std::deque<std::string>* keep) {
  for (const kzplatform::NetField& f : layout.fields()) {
    const char* part = nullptr;
    switch (f.kind) {
      case kzplatform::NetFieldKind::kText:
      case kzplatform::NetFieldKind::kCString:
      case kzplatform::NetFieldKind::kName: {
        // The 5 bytes include the NUL. A deque is needed because emplace_back leaves its existing
        // strings in place; in a vector, short strings would move and the stored pointers would
        // dangle.
        keep->emplace_back("fuzz", 5);
        part = keep->back().data();
        if (f.kind != kzplatform::NetFieldKind::kCString) {
          // A text's length counts the NUL; a name's leaves it out.
          const uint32_t n = f.kind == kzplatform::NetFieldKind::kText ? 5 : 4;
          Store(fixed + f.len_offset, &n, sizeof(n));
        }
        break;
      }
      case kzplatform::NetFieldKind::kList: {
        keep->emplace_back(f.element->fixed_size(), '\0');
        // The element's own parts are kept after it: take its address first.
        char* element = &keep->back()[0];
        FillExample(*f.element, element, keep);
        part = element;
        const uint64_t one = 1;
        Store(fixed + f.len_offset, &one, f.count_width);  // little-endian: low bytes first
        break;
      }
    }
    Store(fixed + f.ptr_offset, &part, sizeof(part));
  }
}

// v starts at zero so that a narrow count leaves the high bytes clear: bytes 03 00 with width 2
// load as 3 on a little-endian machine. width must not exceed 8.
uint64_t LoadCount(const char* p, uint32_t width) {
  uint64_t v = 0;
  std::memcpy(&v, p, width);
  return v;
}

void Touch(const kzplatform::NetLayout& layout, const char* fixed, size_t len) {
  for (const kzplatform::NetField& f : layout.fields()) {
    // A field that is not wholly inside the received fixed part is skipped: with 8-byte pointers,
    // one at offset 40 needs a len of at least 48.
    if (f.ptr_offset + sizeof(void*) > len) continue;
    const char* part;
    std::memcpy(&part, fixed + f.ptr_offset, sizeof(part));
    uint64_t n = 0;
    const bool u32Length =
        f.kind == kzplatform::NetFieldKind::kText || f.kind == kzplatform::NetFieldKind::kName;
    // A C string has no length field, so its end of 0 passes the check below.
    const size_t end = f.kind == kzplatform::NetFieldKind::kCString
                           ? 0
                           : f.len_offset + (u32Length ? 4 : f.count_width);
    if (end > len) continue;
    if (u32Length) n = LoadCount(fixed + f.len_offset, 4);
    if (f.kind == kzplatform::NetFieldKind::kList) {
      n = LoadCount(fixed + f.len_offset, f.count_width);
    }
    if (part == nullptr) {
      if (n != 0) Die("a received length or count has no data behind it");
      continue;
    }
    switch (f.kind) {
      case kzplatform::NetFieldKind::kText:
        // The NUL may stand anywhere within the n bytes, not just at the end.
        if (n == 0 || std::memchr(part, '\0', n) == nullptr) Die("a received text lacks its NUL");
        break;
      // There is no length to compare, so reading up to the NUL leaves it to a sanitizer to notice
      // a missing one.
      case kzplatform::NetFieldKind::kCString:
        (void)std::strlen(part);
        break;
      case kzplatform::NetFieldKind::kName:
        if (std::strlen(part) != n) Die("a received name's length is not its text's");
        break;
      case kzplatform::NetFieldKind::kList: {
        // Checked before the loop, so that a broken count cannot drive the walk past the data.
        if (n == 0 || n > f.max_count) Die("a received list count is out of bounds");
        const size_t es = f.element->fixed_size();
        // Elements lie back to back, es bytes apart, and each is complete, so es is also the
        // length passed down.
        for (uint64_t i = 0; i < n; ++i) Touch(*f.element, part + i * es, es);
        break;
      }
    }
  }
}

}  // namespace

void SetUpHome() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/kzfuzz.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) Die("cannot make a temporary home");
  HomeDir() = tmpl;
  // HomeDir's string was constructed before this registration, so at exit RemoveHome runs before
  // it is destroyed.
  std::atexit(RemoveHome);
  kzplatform::SetHome(HomeDir());
  std::string error;
  if (!kzplatform::EnsureHomeLayout(&error)) Die(error);
  KZPI_Focus::setFocus("");
  kzdb::SetDatabasePath("");
  // A statement that could only wait on the input's own transaction fails
  // soon instead of stalling the fuzzer.
  kzdb::SetBusyTimeoutMs(200);
  // A trivial query makes an unusable database fail here instead of during the first input.
  if (kzdb::ExecSql("SELECT 1", &error) != 0) Die(error);
}

void AfterInput() {
  constexpr unsigned kEvery = 4096;
  constexpr uintmax_t kLargest = 64u * 1024 * 1024;
  static unsigned count = 0;
  // Only each 4096th call goes on to look at the logs, and of those only files above 64 MiB are
  // emptied.
  if (++count % kEvery != 0 || HomeDir().empty()) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(HomeDir() + "/log", ec)) {
    std::error_code size_ec;
    if (entry.is_regular_file(size_ec) && entry.file_size(size_ec) > kLargest) {
      // The logs are opened for appending, so writers go on at the new end.
      std::filesystem::resize_file(entry.path(), 0, size_ec);
    }
  }
}

PeerConnection::PeerConnection(CKzNetwork* session, const uint8_t* input, size_t size)
    : session_(session) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) Die("socketpair");
  session_->AdoptSocket(fds[0]);
  peer_ = fds[1];
  // What does not fit the socket's buffer is left out: the session reads
  // only after this returns.
  const int flags = fcntl(peer_, F_GETFL);
  fcntl(peer_, F_SETFL, flags | O_NONBLOCK);
  size_t off = 0;
  while (off < size) {
    const ssize_t n = ::write(peer_, input + off, size - off);
    // A full socket buffer ends the loop here with EAGAIN, as does any other error.
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  // Blocking mode must be back before the drain starts, or its first read could fail with EAGAIN
  // and end the thread at once.
  fcntl(peer_, F_SETFL, flags);
  ::shutdown(peer_, SHUT_WR);
  drain_ = std::thread([fd = peer_] {
    char buf[4096];
    while (::read(fd, buf, sizeof(buf)) > 0) {
    }
  });
}

PeerConnection::~PeerConnection() {
  // The order matters: closing the session's end lets the drain's read return, so join can finish,
  // and the peer is closed only once no thread uses it.
  session_->AdoptSocket(-1);  // closes the session's end: the drain reads its end
  drain_.join();
  ::close(peer_);
}

std::string AttachFrame(const char* service, const char* entry, const char* client) {
  kzplatform::NetAttachWire wire;
  // Clears padding and unfilled text bytes too, so equal arguments give equal frames.
  std::memset(&wire, 0, sizeof(wire));
  std::snprintf(wire.service, sizeof(wire.service), "%s", service);
  std::snprintf(wire.process, sizeof(wire.process), "%s", "sLPSIMCINST");
  std::snprintf(wire.entry, sizeof(wire.entry), "%s", entry);
  wire.version = CKzNetwork::kDefaultProtocolVersion;
  // Counts the NUL that is appended with the name below: "abc" gives 4. The body must keep the
  // order of structure, client, proof.
  wire.client_len = static_cast<uint32_t>(std::strlen(client) + 1);
  wire.proof_len = kzplatform::kNetProofBytes;
  std::string body(reinterpret_cast<const char*>(&wire), sizeof(wire));
  body.append(client, std::strlen(client) + 1);
  body.append(kzplatform::kNetProofBytes, 'p');
  return kzplatform::NetFrameBytes(kzplatform::kFrameAttach, 0, 0, body);
}

const kzplatform::NetKey& FuzzKey() {
  static const kzplatform::NetKey key = [] {
    kzplatform::NetKey k;
    unsigned char bytes[kzplatform::kNetKeyBytes];
    std::memset(bytes, 0x42, sizeof(bytes));
    k.Set(bytes);
    return k;
  }();
  return key;
}

std::string MessageFrame(uint64_t type, const std::string& body, uint32_t fixed_len) {
  return kzplatform::NetFrameBytes(kzplatform::kFrameMessage, type, fixed_len, body);
}

bool ExampleMessage(uint64_t type, std::string* body, uint32_t* fixed_len) {
  std::shared_ptr<const kzplatform::NetLayout> layout = kzplatform::NetFindLayout(type);
  body->clear();
  if (layout == nullptr) {
    body->assign(64, '\0');
    *fixed_len = 64;
    return true;
  }
  // fixed holds raw pointers into these strings, so keep has to live until NetEncode has read
  // them.
  std::deque<std::string> keep;
  std::string fixed(layout->fixed_size(), '\0');
  FillExample(*layout, &fixed[0], &keep);
  *fixed_len = static_cast<uint32_t>(fixed.size());
  return kzplatform::NetEncode(layout.get(), fixed.data(), fixed.size(), body) == 0;
}

// A type without a registered layout is passed over, as nothing describes its parts.
void TouchMessage(uint64_t type, const char* fixed, size_t fixed_len) {
  std::shared_ptr<const kzplatform::NetLayout> layout = kzplatform::NetFindLayout(type);
  if (layout != nullptr) Touch(*layout, fixed, fixed_len);
}

}  // namespace kzfuzz
