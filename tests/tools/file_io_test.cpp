// The input and output of the commands: what is at an output's name
// decides how it is written (a file replaced whole, a link followed, a
// device, FIFO or socket written in place), every input is read to its
// end, and '-' is a standard stream.  The facility is tried in this
// process; the commands through real pipes.
//
// Devices are reached through links in the sandbox, so that a faulty build
// replaces a link there and never a node of /dev.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/alloc.h"
#include "support/fixture.h"
#include "tools/file_io.h"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

// The signal setting belongs to the whole process. With SIGPIPE ignored, writing to a pipe whose
// reader has gone returns -1, which the writer threads below take as their end, so that joining
// them does not hang.
class FileIoTest : public TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    // A reader that stops early must not kill the test with the writer.
    signal(SIGPIPE, SIG_IGN);
  }
};

// The type bits of what PATH itself is (0 when nothing is there).
mode_t kind_of(const std::string &path) {
  // lstat() and not stat(): a link must be seen as a link, or a test could not tell one that was
  // kept from one replaced by a file.
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

std::string link_of(const std::string &path) {
  char held[4096];
  // readlink() adds no terminating zero, so the string is built from the returned length. A path
  // that is missing or is not a link gives an empty string.
  const ssize_t n = readlink(path.c_str(), held, sizeof held);
  return n < 0 ? std::string() : std::string(held, static_cast<size_t>(n));
}

// The temporary files of the facility below DIR, hidden or not.
std::vector<std::string> temporaries_below(const std::string &dir) {
  std::vector<std::string> found;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d != nullptr ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    if (name.rfind(".tolk-", 0) == 0) found.push_back(path);
    // kind_of() does not follow links, so only real directories are entered and links that form a
    // loop cannot make this recurse without end.
    if (kind_of(path) == S_IFDIR) {
      const std::vector<std::string> more = temporaries_below(path);
      found.insert(found.end(), more.begin(), more.end());
    }
  }
  if (d != nullptr) closedir(d);
  return found;
}

// A failed read gives the text "(failed)" and puts the reason in ERROR when one is wanted. By
// default there is no limit on the size.
std::string read_whole(const char *name, uint64_t max_size = UINT64_MAX,
                       std::string *error = nullptr) {
  tolk_cli::FileBytes bytes;
  std::string why;
  if (!tolk_cli::read_file(name, &bytes, &why, max_size)) {
    if (error != nullptr) *error = why;
    return "(failed)";
  }
  // The buffer must have a zero byte just past its contents, which callers may read; this holds
  // for an empty input too.
  EXPECT_EQ(bytes.data()[bytes.size()], '\0');
  return std::string(bytes.data(), bytes.size());
}

// A writer on the other end of the FIFO PATH, writing DATA and closing.
std::thread feed_fifo(const std::string &path, std::string data) {
  // The thread holds its own copy of the path and data, as it may outlive the caller's arguments.
  // Opening a FIFO for writing waits for a reader, so the thread is started before the read and
  // joined after it.
  return std::thread([path, data = std::move(data)] {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    // A write to a pipe may take only part of the data, so the rest is offered again until all is
    // gone or the reader has left.
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
}

std::string pattern(size_t size) {
  std::string text(size, '\0');
  // Without i / 97 the text would repeat every 26 bytes, and a lost or doubled stretch of that
  // length could go unseen. At i = 97 the sum is 679 + 1 = 680, which gives 'e' where the plain
  // cycle would give 'd'.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 97) % 26);
  return text;
}

TEST_F(FileIoTest, FilesAreReplacedWholeAndLinksFollowed) {
  // The mode of a new file depends on the mask: 0666 without 022 is the 0644 expected in the
  // table. The old mask is put back at the end.
  const mode_t mask = umask(022);
  // 251 + 3 = 254 bytes, one below the usual limit of 255 for a name. A temporary file named by
  // adding a suffix to the output's name would not fit.
  const std::string long_name = std::string(251, 'n') + ".mo";
  // The absolute link needs the directory of its own case, and that is c5 because the case is the
  // sixth and numbering starts at 0. Putting a case before it means changing this path.
  const std::string absolute = sandbox() + "/c5/real.mo";
  const struct Case {
    const char *what;
    std::function<void()> setup;
    std::string name;     // the output given
    std::string written;  // the file that must hold the new bytes
    std::vector<std::pair<std::string, std::string>> links;  // that must stay as they are
    mode_t mode;
  } cases[] = {
      {"a new file", [] {}, "out.mo", "out.mo", {}, 0644},
      {"an existing file keeps its permissions",
       [] {
         write_file("out.mo", "old");
         // 0640 differs from what a new file gets under this mask, so permissions lost in the
         // replacement would show.
         chmod("out.mo", 0640);
       },
       "out.mo", "out.mo", {}, 0640},
      {"a link to a file",
       [] {
         write_file("real.mo", "old");
         ASSERT_EQ(symlink("real.mo", "app.mo"), 0);
       },
       "app.mo", "real.mo", {{"app.mo", "real.mo"}}, 0644},
      {"a link to nothing yet",
       [] {
         make_dirs("sub");
         // The file has to be created in sub, where the link points, and the link itself has to
         // stay.
         ASSERT_EQ(symlink("sub/new.mo", "app.mo"), 0);
       },
       "app.mo", "sub/new.mo", {{"app.mo", "sub/new.mo"}}, 0644},
      {"relative links through other directories",
       [] {
         make_dirs("a");
         write_file("b/real.mo", "old");
         // A relative target counts from the directory of its link: app.mo leads to a/second.mo,
         // and "../b/real.mo" from there is b/real.mo. Taken from the working directory it would
         // lead out of the case's directory.
         ASSERT_EQ(symlink("../b/real.mo", "a/second.mo"), 0);
         ASSERT_EQ(symlink("a/second.mo", "app.mo"), 0);
       },
       "app.mo", "b/real.mo", {{"app.mo", "a/second.mo"}, {"a/second.mo", "../b/real.mo"}},
       0644},
      {"an absolute link",
       [&] {
         write_file("real.mo", "old");
         ASSERT_EQ(symlink(absolute.c_str(), "app.mo"), 0);
       },
       "app.mo", "real.mo", {{"app.mo", absolute}}, 0644},
      {"a name of 254 bytes", [] {}, long_name, long_name, {}, 0644},
  };
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "c" + std::to_string(index++);
    make_dirs(dir);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // An ASSERT that fails inside a setup returns from that function only; the checks below still
    // run.
    c.setup();
    std::string error;
    EXPECT_TRUE(tolk_cli::write_output(c.name.c_str(), "new", 3, &error)) << error;
    EXPECT_EQ(kind_of(c.written), S_IFREG);
    EXPECT_EQ(read_file(c.written), "new");
    struct stat info;
    // stat() on the written file itself, never on the link, whose own mode bits say nothing about
    // the file.
    ASSERT_EQ(stat(c.written.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode);
    for (const auto &[link, target] : c.links) {
      EXPECT_EQ(kind_of(link), S_IFLNK) << link;
      EXPECT_EQ(link_of(link), target) << link;
    }
    EXPECT_EQ(temporaries_below("."), std::vector<std::string>{});
    ASSERT_EQ(chdir(".."), 0);
  }
  umask(mask);
}

TEST_F(FileIoTest, FailuresLeaveTheTargetAsItWas) {
  write_file("real.mo", "old");
  ASSERT_EQ(symlink("real.mo", "app.mo"), 0);
  std::string error;
  {
    tolk_cli::OutputFile out;
    ASSERT_TRUE(out.open("app.mo", &error)) << error;
    ASSERT_TRUE(out.write("new", 3, &error)) << error;
    // While the output is open, the new bytes are in one temporary file and the target still has
    // its old contents; only a commit puts them in its place.
    EXPECT_EQ(temporaries_below(".").size(), 1u);
    out.abandon();
    EXPECT_FALSE(out.started());
  }
  {
    tolk_cli::OutputFile out;  // given up by its destructor
    ASSERT_TRUE(out.open("real.mo", &error)) << error;
    ASSERT_TRUE(out.write("new", 3, &error)) << error;
  }
  EXPECT_EQ(read_file("real.mo"), "old");
  EXPECT_EQ(kind_of("app.mo"), S_IFLNK);

  make_dirs("dir.mo");
  // The two links point at each other, so following them never ends and the system's limit on
  // links must be reported.
  ASSERT_EQ(symlink("loop2.mo", "loop1.mo"), 0);
  ASSERT_EQ(symlink("loop1.mo", "loop2.mo"), 0);
  // The last row shows where the temporary file is made: in the directory of the output, so a
  // missing directory is noticed on opening and not only at the commit.
  const struct {
    const char *name;
    const char *error;
  } refused[] = {
      {"dir.mo", "is a directory"},
      {"loop1.mo", "Too many levels of symbolic links"},
      {"missing/out.mo", "cannot create a file beside it: No such file or directory"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    tolk_cli::OutputFile out;
    // Cleared so that the text of the row before cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(out.open(r.name, &error));
    EXPECT_NE(error.find(r.error), std::string::npos) << error;
  }
  // A refused output leaves everything as it was: the directory, the loop of links and no
  // temporary file.
  EXPECT_EQ(kind_of("dir.mo"), S_IFDIR);
  EXPECT_EQ(link_of("loop1.mo"), "loop2.mo");
  EXPECT_EQ(temporaries_below("."), std::vector<std::string>{});
}

// A command told not to replace a file keeps one that another process made
// while it wrote, also through a link to where that file appears.
TEST_F(FileIoTest, KeepingAnExistingFileHoldsWhenItAppearsWhileWriting) {
  using Existing = tolk_cli::OutputFile::Existing;
  ASSERT_EQ(symlink("late.po", "link.po"), 0);
  // The first name stays free until the commit. The other two both end at late.po, once by name
  // and once through the link.
  for (const char *name : {"fresh.po", "late.po", "link.po"}) {
    SCOPED_TRACE(name);
    std::string error;
    {
      tolk_cli::OutputFile out;
      ASSERT_TRUE(out.open(name, &error)) << error;
      ASSERT_TRUE(out.write("new", 3, &error)) << error;
      if (std::strcmp(name, "fresh.po") == 0) {
        EXPECT_TRUE(out.commit(&error, Existing::kKeepExisting)) << error;
        EXPECT_EQ(read_file("fresh.po"), "new");
      } else {
        // The file appears after the output was opened and written, so a check made on opening
        // would miss it; the commit itself has to refuse.
        write_file("late.po", "theirs");
        EXPECT_FALSE(out.commit(&error, Existing::kKeepExisting));
        EXPECT_EQ(error, "exists, not replaced");
        EXPECT_EQ(read_file("late.po"), "theirs");
        // Removed so that link.po points to nothing again when its turn comes.
        unlink("late.po");
      }
    }
    // Checked after the block, when the output has been destroyed: a refused commit must not leave
    // its temporary file behind.
    EXPECT_EQ(temporaries_below("."), std::vector<std::string>{});
  }
  EXPECT_EQ(link_of("link.po"), "late.po");
}

TEST_F(FileIoTest, DevicesFifosAndSocketsAreWrittenInPlace) {
  ASSERT_EQ(symlink("/dev/full", "full"), 0);
  ASSERT_EQ(symlink("/dev/null", "null"), 0);
  std::string error;
  {
    tolk_cli::OutputFile out;
    ASSERT_TRUE(out.open("full", &error)) << error;
    // The device accepts being opened and refuses the bytes, and the error has to come from this
    // write and not first from a commit.
    EXPECT_FALSE(out.write("catalog", 7, &error));
    EXPECT_EQ(error, "write error: No space left on device");
  }
  EXPECT_TRUE(tolk_cli::write_output("null", "catalog", 7, &error)) << error;
  for (const char *link : {"full", "null"}) EXPECT_EQ(kind_of(link), S_IFLNK) << link;
  for (const char *device : {"/dev/full", "/dev/null"}) EXPECT_EQ(kind_of(device), S_IFCHR);

  // A FIFO passes the bytes to its reader and stays a FIFO.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::string received;
  // The reader runs in its own thread because opening a FIFO normally waits for the other end, and
  // neither side could go on alone.
  std::thread reader([&] {
    std::ifstream in("fifo", std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  {
    tolk_cli::OutputFile out;
    ASSERT_TRUE(out.open("fifo", &error)) << error;
    // Opening alone does not count as started; the first bytes written to the FIFO do, since they
    // cannot be taken back.
    EXPECT_FALSE(out.started());
    ASSERT_TRUE(out.write("through", 7, &error)) << error;
    EXPECT_TRUE(out.started());
    EXPECT_FALSE(out.is_terminal());
    EXPECT_TRUE(out.commit(&error)) << error;
  }
  // Joined after the block, as the reader sees the end only when the output has closed its side.
  reader.join();
  EXPECT_EQ(received, "through");
  EXPECT_EQ(kind_of("fifo"), S_IFIFO);

  // A socket cannot be opened, and says so; it stays a socket.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "sock");
  // bind() creates the node named "sock" in the working directory. The short relative name fits
  // the small array of the address.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  EXPECT_FALSE(tolk_cli::write_output("sock", "x", 1, &error));
  EXPECT_EQ(error, "cannot open: No such device or address");
  EXPECT_EQ(kind_of("sock"), S_IFSOCK);
  close(listener);

  // A terminal is one, so that a command can refuse to print binary to it.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // Where no pseudo terminal can be had, this part is passed over. O_NOCTTY keeps the terminal
  // from becoming the controlling one of the test.
  if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
    tolk_cli::OutputFile out;
    ASSERT_TRUE(out.open(ptsname(master), &error)) << error;
    EXPECT_TRUE(out.is_terminal());
    out.abandon();
  }
  if (master >= 0) close(master);
  tolk_cli::OutputFile file;
  ASSERT_TRUE(file.open("plain.mo", &error));
  EXPECT_FALSE(file.is_terminal());
  // The one temporary file belongs to plain.mo, which is still open; the devices, the FIFO and the
  // terminal made none.
  EXPECT_EQ(temporaries_below(".").size(), 1u);
}

TEST_F(FileIoTest, InputsAreReadToTheirEnd) {
  // A file of /proc reports the size 0.
  std::ifstream proc("/proc/version", std::ios::binary);
  // As the reported size is 0, a reader that trusted it would return nothing. The expected text is
  // therefore read through a stream up to its end.
  const std::string version(std::istreambuf_iterator<char>(proc), {});
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(read_whole("/proc/version"), version);

  write_file("empty", "");
  EXPECT_EQ(read_whole("empty"), "");
  write_file("hundred", pattern(100));
  // The limit is inclusive: 100 bytes pass with a limit of 100, and the table below refuses them
  // with 99.
  EXPECT_EQ(read_whole("hundred", 100), pattern(100));

  // A FIFO by its name, with more than one block in it.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // 307217 bytes are more than a pipe holds at once by default, so writer and reader must run side
  // by side, and the odd 17 keep the end off a block boundary.
  const std::string big = pattern(300 * 1024 + 17);
  std::thread writer = feed_fifo("fifo", big);
  EXPECT_EQ(read_whole("fifo"), big);
  writer.join();

  // "-" is standard input, here a pipe; it stays open.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The real standard input is kept in a copy and put back below, so that later tests find it
  // unchanged.
  const int saved_stdin = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  std::thread piper([&] {
    for (size_t done = 0; done < big.size();) {
      const ssize_t n = write(ends[1], big.data() + done, big.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The reader meets the end of the pipe only when its last writing end is closed.
    close(ends[1]);
  });
  EXPECT_EQ(read_whole("-"), big);
  piper.join();
  // F_GETFD fails on a closed descriptor, so this shows that reading "-" left standard input open.
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);

  make_dirs("dir");
  // For a regular file the size is known beforehand and can be named. A FIFO is only known to be
  // too large once byte 100 arrives, so its message says "more than 99".
  const struct {
    const char *name;
    uint64_t max_size;
    const char *error;
  } refused[] = {
      {"missing", UINT64_MAX, "cannot open: No such file or directory"},
      {"dir", UINT64_MAX, "is a directory"},
      {"hundred", 99, "too large: 100 bytes, the most this command reads is 99"},
      {"fifo", 99, "too large: more than 99 bytes, the most this command reads is 99"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    std::thread feeder;
    // Only the FIFO needs a writer, and without one opening it would wait. For the other rows the
    // thread stays empty.
    if (kind_of(r.name) == S_IFIFO) feeder = feed_fifo(r.name, pattern(100));
    std::string error;
    EXPECT_EQ(read_whole(r.name, r.max_size, &error), "(failed)");
    EXPECT_EQ(error, r.error);
    // Destroying a thread that is still joinable ends the program, while join() on an empty one is
    // an error, hence the test.
    if (feeder.joinable()) feeder.join();
  }
}

// Every allocation of a read that grows its block fails in turn: the read
// throws, keeps what the caller had, and gives every block back (or, when
// only the block's last trim failed, reads everything all the same).
TEST_F(FileIoTest, ExhaustedMemoryWhileReadingAPipe) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const std::string big = pattern(300 * 1024);
  uint64_t n = 1;
  // Each round fails one later allocation of the same read, with a fresh buffer and a fresh
  // writer.
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    std::thread writer = feed_fifo("fifo", big);
    tolk_cli::FileBytes bytes;
    const int64_t live = tolk::fault::live_blocks();
    std::string error;
    bool read = false, threw = false;
    tolk::fault::fail_at(n, true);
    try {
      read = tolk_cli::read_file("fifo", &bytes, &error);
    } catch (const std::bad_alloc &) {
      threw = true;
    }
    const bool fired = tolk::fault::fired();
    tolk::fault::reset();
    // When the read threw, the writer's next write fails and its loop ends, so this join returns
    // in either case.
    writer.join();
    // Exactly one of the two must hold: running out of memory is thrown and never returned as an
    // ordinary read error.
    EXPECT_NE(read, threw) << error;
    if (threw) {
      EXPECT_EQ(bytes.data(), nullptr);
      EXPECT_EQ(tolk::fault::live_blocks(), live);
    } else {
      EXPECT_EQ(std::string(bytes.data(), bytes.size()), big);
    }
    // The first round in which nothing fired means that every allocation has had its turn. The
    // bound of 20 only keeps a read that never gets there from looping forever.
    if (!fired || n > 20) break;
  }
  // Ending at n means that the undisturbed read made n - 1 allocations, so at least three are
  // required here. If the bound had ended the loop, n would be 21 and the next check fails.
  EXPECT_GT(n, 3u);  // the block grew
  EXPECT_LE(n, 20u);
}

// ---------------------------------------------------------------------------
// The commands, through real pipes


constexpr const char kSource[] =
    "msgid \"\"\n"
    "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n"
    "\n"
    "msgid \"Hello\"\n"
    "msgstr \"Hallo\"\n"
    "\n"
    "msgid \"file\"\n"
    "msgid_plural \"files\"\n"
    "msgstr[0] \"Datei\"\n"
    "msgstr[1] \"Dateien\"\n";

TEST_F(FileIoTest, StandardStreamsThroughPipes) {
  write_file("de.po", kSource);
  ASSERT_EQ(shell("\"$TOLK\" compile -o de.mo de.po").status, 0);
  ASSERT_EQ(shell("\"$TOLK\" decompile -o de.txt de.mo").status, 0);
  const std::string catalog = read_file("de.mo"), text = read_file("de.txt");
  // The expected strings are held by reference to the two locals above, which live as long as the
  // table.
  const struct {
    const char *command;
    const char *result;
    const std::string &expected;
  } cases[] = {
      {"cat de.po | \"$TOLK\" compile -o - - >out", "out", catalog},
      {"cat de.po | \"$TOLK\" compile - >out", "out", catalog},
      {"cat de.po | \"$TOLK\" compile -o out /dev/stdin", "out", catalog},
      {"cat de.mo | \"$TOLK\" decompile - >out", "out", text},
      {"\"$TOLK\" decompile -o - de.mo | cat >out", "out", text},
      {"cat de.po | \"$TOLK\" compile -o - - | \"$TOLK\" decompile - >out", "out", text},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    const CliRun run = shell(c.command);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(c.result), c.expected);
    // Removed so that a command which writes nothing cannot pass on the result of the row before.
    unlink(c.result);
  }

  const CliRun inspect = shell("cat de.mo | \"$TOLK\" inspect -");
  EXPECT_EQ(inspect.status, 0) << inspect.err;
  // The three messages are the header, "Hello" and "file"; a plural belongs to its message and is
  // not counted by itself.
  EXPECT_TRUE(lines_in_order(inspect.out, {"file: <stdin>", "messages: 3"}));

  // Diagnostics name standard input <stdin>.
  write_file("bad.po", std::string(kSource) + "\nmsgid \"a\"\nmsgstr \"\\q\"\n");
  const CliRun bad = shell("cat bad.po | \"$TOLK\" compile -o - -");
  EXPECT_EQ(bad.status, 1);
  // Standard output stays empty on an error, so the next command of a pipe never gets part of a
  // catalog.
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(lines_in_order(bad.err, {"<stdin>:14:9: error: unknown escape sequence '\\q'",
                                       "tolk compile: 1 error in <stdin>, no catalog written"}));
  const CliRun junk = shell("echo junk | \"$TOLK\" decompile -");
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.err.rfind("tolk decompile: <stdin>: not a catalog", 0), 0u) << junk.err;
}

TEST_F(FileIoTest, OutputErrorsNameTheOutputAndSayWhy) {
  write_file("de.po", kSource);
  ASSERT_EQ(shell("\"$TOLK\" compile -o de.mo de.po").status, 0);
  ASSERT_EQ(symlink("/dev/full", "full"), 0);
  // The error names the output as the user gave it, "full" and not the device behind the link, and
  // standard output as <stdout>.
  const struct {
    const char *command;
    const char *line;
  } cases[] = {
      {"\"$TOLK\" compile -o full de.po",
       "tolk compile: full: write error: No space left on device"},
      {"\"$TOLK\" decompile -o full de.mo",
       "tolk decompile: full: write error: No space left on device"},
      {"\"$TOLK\" compile -o - de.po >/dev/full",
       "tolk compile: <stdout>: write error: No space left on device"},
      {"\"$TOLK\" decompile de.mo >/dev/full",
       "tolk decompile: <stdout>: write error: No space left on device"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    const CliRun run = shell(c.command);
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared, so the failure must be told once and in one line.
    EXPECT_EQ(run.err, std::string(c.line) + "\n");
    EXPECT_EQ(link_of("full"), "/dev/full");
  }

  // A binary catalog never goes to a terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pty";
  // Copied at once, because ptsname() returns a buffer that a later call may overwrite.
  const std::string terminal = ptsname(master);
  const CliRun run = shell("\"$TOLK\" compile -o '" + terminal + "' de.po");
  // Closed only after the command has run: without its master side the terminal would no longer be
  // usable.
  close(master);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tolk compile: " + terminal +
                         ": is a terminal: a binary catalog is not written to one\n");
  EXPECT_EQ(temporaries_below(".").size(), 0u);
}

}  // namespace
}  // namespace tolk_test
