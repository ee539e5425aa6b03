#include "pack/source_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

typedef std::pair<dev_t, ino_t> Identity;

Identity IdentityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// One folder of the current path. Its entries are read when it is
// entered, so its descriptor need not stay open while a child is walked:
// the child's ".." gives it back (checked by identity). A folder entered
// through a link keeps its parent open instead, since its ".." is not that
// parent. Its paths are the walk's own texts up to the lengths it keeps,
// so that memory grows with the depth, not with its square.
struct Frame {
  int fd = -1;
  Identity id;
  std::vector<std::string> names;
  size_t next = 0;
  size_t hostEnd = 0, shownEnd = 0, realEnd = 0;
  bool enteredByLink = false;
  std::string savedReal, savedLink;  // the parent's, for a folder entered through a link
};

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a character device";
  return "neither a file nor a folder";
}

// `real` lies at or below `root` (both canonical).
bool Inside(const fs::path& real, const fs::path& root) {
  auto r = root.begin(), p = real.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == real.end() || *p != *r) return false;
  }
  return true;
}

void AddLevel(std::string* path, const std::string& name) {
  if (!path->empty() && path->back() != '/') *path += '/';
  *path += name;
}

std::string Below(const std::string& path, const std::string& name) {
  std::string out = path;
  AddLevel(&out, name);
  return out;
}

// Reads the names in the folder open as `fd` (which stays open).
bool ReadNames(int fd, std::vector<std::string>* names, int* error) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
  if (!dir) {
    *error = errno;
    if (copy >= 0) close(copy);
    return false;
  }
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (!entry) break;
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      names->push_back(entry->d_name);
    }
  }
  *error = errno;
  closedir(dir);
  return *error == 0;
}

class Walker {
 public:
  Walker(std::vector<FoundFile>* files, std::vector<SourceNote>* notes, std::string* error)
      : files_(files), notes_(notes), error_(error) {}
  ~Walker() {
    for (Frame& f : frames_) {
      if (f.fd != -1) close(f.fd);
      f.fd = -1;
    }
  }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  bool run(const std::string& root);

 private:
  bool enter(int fd, const std::string& name, bool byLink, const std::string& target);
  bool leave();
  bool visit(const std::string& name);
  bool followLink(const std::string& name, struct stat* info, std::string* target, bool* ok);
  void note(bool isError, const std::string& text) {
    if (notes_) notes_->push_back({isError, text});
  }
  bool fail(const std::string& path, int error) {
    *error_ = path + ": " + strerror(error);
    return false;
  }

  std::vector<FoundFile>* files_;
  std::vector<SourceNote>* notes_;
  std::string* error_;
  fs::path realRoot_;
  std::vector<Frame> frames_;
  std::map<Identity, size_t> onPath_;  // each folder of the current path, by identity
  // The top folder's paths: to show and open it by, below the root as
  // packed, below the root with every link resolved; the innermost link
  // on the way (a host path) or nothing.
  std::string host_, shown_, real_, link_;
};

// Pushes the folder open as `fd` (taken over) as `name` below the top one
// (the root when there is none), entered through a link to `target` (a
// path below the root) when `byLink`.
bool Walker::enter(int fd, const std::string& name, bool byLink, const std::string& target) {
  Frame frame;
  struct stat info;
  int why = 0;
  if (fstat(fd, &info) != 0 || !ReadNames(fd, &frame.names, &why)) {
    why = why ? why : errno;
    close(fd);
    return fail(frames_.empty() ? host_ : Below(host_, name), why);
  }
  frame.fd = fd;
  frame.id = IdentityOf(info);
  frame.enteredByLink = byLink;
  if (!frames_.empty()) {
    if (byLink) {
      frame.savedReal = std::move(real_);
      frame.savedLink = link_;
      real_ = target;
      link_ = Below(host_, name);
    } else {
      AddLevel(&real_, name);
    }
    AddLevel(&host_, name);
    AddLevel(&shown_, name);
  }
  frame.hostEnd = host_.size();
  frame.shownEnd = shown_.size();
  frame.realEnd = real_.size();
  onPath_[frame.id] = frames_.size();
  frames_.push_back(std::move(frame));
  return true;
}

// Pops the folder on top, bringing its parent's descriptor and paths back.
bool Walker::leave() {
  Frame child = std::move(frames_.back());
  frames_.pop_back();
  onPath_.erase(child.id);
  if (!frames_.empty()) {
    Frame& parent = frames_.back();
    host_.resize(parent.hostEnd);
    shown_.resize(parent.shownEnd);
    if (child.enteredByLink) {
      real_ = std::move(child.savedReal);
      link_ = std::move(child.savedLink);
    } else {
      real_.resize(parent.realEnd);
    }
    if (parent.fd == -1) {
      parent.fd = openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat info;
      if (parent.fd == -1 || fstat(parent.fd, &info) != 0 || IdentityOf(info) != parent.id) {
        close(child.fd);
        *error_ = host_ + ": the folder was moved while it was read";
        return false;
      }
    }
  }
  close(child.fd);
  return true;
}

// For a link `name` of the top folder: where it leads (`*target`, below
// the root) and what is there (`*info`), when that is inside the root;
// else a note and `*ok` false.
bool Walker::followLink(const std::string& name, struct stat* info, std::string* target, bool* ok) {
  *ok = false;
  std::string host = Below(host_, name);
  std::error_code ec;
  fs::path real = fs::canonical(host, ec);
  if (ec) {
    note(true, "the link " + host +
                   (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory
                        ? " leads nowhere"
                        : " cannot be followed (" + ec.message() + ")"));
    return true;
  }
  if (!Inside(real, realRoot_)) {
    note(true, "the link " + host + " leads out of the source folder (to " + real.string() +
                   "); copy what it points to into the folder");
    return true;
  }
  if (fstatat(frames_.back().fd, name.c_str(), info, 0) != 0) {
    note(true, "the link " + host + " leads nowhere");
    return true;
  }
  if (S_ISDIR(info->st_mode) && onPath_.count(IdentityOf(*info))) {
    note(true, "the link " + host + " makes a loop (to " + real.string() + ", which holds it)");
    return true;
  }
  *target = real.lexically_relative(realRoot_).generic_string();
  if (*target == ".") target->clear();
  *ok = true;
  return true;
}

bool Walker::visit(const std::string& name) {
  const int fd = frames_.back().fd;
  struct stat info;
  if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(Below(host_, name), errno);
  const bool byLink = S_ISLNK(info.st_mode);
  std::string target;
  if (byLink) {
    bool ok = false;
    if (!followLink(name, &info, &target, &ok)) return false;
    if (!ok) return true;
  }
  if (S_ISREG(info.st_mode)) {
    FoundFile f;
    f.hostPath = Below(host_, name);
    f.relativePath = Below(shown_, name);
    f.size = uint64_t(info.st_size);
    if (byLink || !link_.empty()) {
      f.link = byLink ? f.hostPath : link_;
      f.realRelative = byLink ? target : Below(real_, name);
    }
    files_->push_back(std::move(f));
    return true;
  }
  if (!S_ISDIR(info.st_mode)) {
    note(false, Below(host_, name) + " is " + KindOf(info.st_mode) + "; skipped");
    return true;
  }
  auto on = onPath_.find(IdentityOf(info));
  if (on != onPath_.end()) {  // a folder mounted inside itself
    note(true, "the folder " + Below(host_, name) + " makes a loop (it is " +
                   host_.substr(0, frames_[on->second].hostEnd) + ", which holds it)");
    return true;
  }
  int opened = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (byLink ? 0 : O_NOFOLLOW));
  if (opened == -1) return fail(Below(host_, name), errno);
  struct stat now;
  if (fstat(opened, &now) != 0 || IdentityOf(now) != IdentityOf(info)) {
    close(opened);
    *error_ = Below(host_, name) + ": the folder was changed while it was read";
    return false;
  }
  if (!enter(opened, name, byLink, target)) return false;
  if (!byLink) {
    // Its ".." gives the parent back: one descriptor at a time, at any depth.
    Frame& parent = frames_[frames_.size() - 2];
    close(parent.fd);
    parent.fd = -1;
  }
  return true;
}

bool Walker::run(const std::string& root) {
  std::error_code ec;
  realRoot_ = fs::canonical(root, ec);
  if (ec) {
    *error_ = root + ": " + ec.message();
    return false;
  }
  host_ = root;
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return fail(root, errno);
  if (!enter(fd, "", false, "")) return false;
  while (!frames_.empty()) {
    Frame& top = frames_.back();
    if (top.next == top.names.size()) {
      if (!leave()) return false;
      continue;
    }
    std::string name = std::move(top.names[top.next++]);
    if (!visit(name)) return false;
  }
  return true;
}

}  // namespace

bool WalkSourceFolder(const std::string& root, std::vector<FoundFile>* files,
                      std::vector<SourceNote>* notes, std::string* error) {
  Walker walker(files, notes, error);
  return walker.run(root);
}
