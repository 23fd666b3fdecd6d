// power_loss.cpp: a traced run's calls that change files, replayed on a model of the tree's
// inodes, and the trees a power loss may leave (see power_loss.h for the model and the choices).
#include "power_loss.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "test_files.h"

namespace fs = std::filesystem;

const char file_change_calls[] =
    "openat,open,creat,write,pwrite64,writev,pwritev,pwritev2,ftruncate,truncate,fallocate,fsync,"
    "fdatasync,rename,renameat,renameat2,unlink,unlinkat,rmdir,link,linkat,mkdir,mkdirat,close,"
    "dup,dup2,dup3,fcntl,lseek,vfork,fork,clone,clone3,execve,copy_file_range,sendfile,splice,"
    "fchmod,fchown,io_submit";

// ---------------------------------------------------------------------------------------------
// Trees on disk.

namespace {

// Reads the directory path into the inode at index of tree; files already met (by device and
// inode) are named again rather than read again.
void read_directory(Tree& tree, int index, const fs::path& path,
                    std::map<std::pair<dev_t, ino_t>, int>& seen) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        struct stat st;
        if (lstat(entry.path().c_str(), &st) != 0 ||
            !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            ADD_FAILURE() << entry.path() << " is neither a regular file nor a directory";
            continue;
        }
        auto known = seen.find({st.st_dev, st.st_ino});
        if (known != seen.end()) {
            tree.inodes[(size_t)index].entries[entry.path().filename().string()] = known->second;
            continue;
        }
        int inode = (int)tree.inodes.size();
        tree.inodes.emplace_back();
        seen[{st.st_dev, st.st_ino}] = inode;
        tree.inodes[(size_t)index].entries[entry.path().filename().string()] = inode;
        if (S_ISDIR(st.st_mode)) {
            tree.inodes[(size_t)inode].directory = true;
            read_directory(tree, inode, entry.path(), seen);
        } else {
            tree.inodes[(size_t)inode].data = read_file(entry.path());
        }
    }
}

// Calls visit(path, inode) for every name under the directory inode dir, depth first, in the
// order of the names.
void each_name(const Tree& tree, int dir, const std::string& prefix,
               const std::function<void(const std::string&, int)>& visit) {
    for (const auto& [name, inode] : tree.inodes[(size_t)dir].entries) {
        std::string path = prefix.empty() ? name : prefix + "/" + name;
        visit(path, inode);
        if (tree.inodes[(size_t)inode].directory)
            each_name(tree, inode, path, visit);
    }
}

}  // namespace

Tree read_tree(const std::string& root) {
    Tree tree;
    tree.inodes.emplace_back();
    tree.inodes[0].directory = true;
    std::map<std::pair<dev_t, ino_t>, int> seen;
    read_directory(tree, 0, root, seen);
    return tree;
}

std::map<std::string, std::string> tree_files(const Tree& tree) {
    std::map<std::string, std::string> files;
    each_name(tree, 0, "", [&](const std::string& path, int inode) {
        if (!tree.inodes[(size_t)inode].directory)
            files[path] = tree.inodes[(size_t)inode].data;
    });
    return files;
}

void write_tree(const Tree& tree, const std::string& dir) {
    std::map<int, std::string> written;
    each_name(tree, 0, "", [&](const std::string& path, int inode) {
        fs::path at = fs::path(dir) / path;
        if (tree.inodes[(size_t)inode].directory)
            fs::create_directory(at);
        else if (written.count(inode))
            fs::create_hard_link(fs::path(dir) / written[inode], at);
        else
            write_file(at, tree.inodes[(size_t)inode].data);
        written.emplace(inode, path);
    });
}

// ---------------------------------------------------------------------------------------------
// Changes applied.

namespace {

// Applies one change to tree.
void apply_change(Tree& tree, const FileChange& change) {
    TreeInode& inode = tree.inodes[(size_t)change.inode];
    switch (change.kind) {
        case FileChange::write_data:
            if (inode.data.size() < (size_t)change.at + change.data.size())
                inode.data.resize((size_t)change.at + change.data.size(), '\0');
            inode.data.replace((size_t)change.at, change.data.size(), change.data);
            break;
        case FileChange::set_size: inode.data.resize((size_t)change.at, '\0'); break;
        case FileChange::grow_size:
            if (inode.data.size() < (size_t)change.at)
                inode.data.resize((size_t)change.at, '\0');
            break;
        case FileChange::entries:
            for (const auto& [name, target] : change.names) {
                if (target < 0)
                    inode.entries.erase(name);
                else
                    inode.entries[name] = target;
            }
            break;
        case FileChange::sync: break;
    }
}

// ---------------------------------------------------------------------------------------------
// The replay.

// An open file: its inode, its offset and whether it appends; shared by duplicated descriptors.
struct OpenDescription {
    int inode = 0;
    int64_t offset = 0;
    bool append = false;
};

struct Descriptor {
    std::shared_ptr<OpenDescription> file;
    bool close_on_exec = false;
};

// What the replay keeps as it goes through the log.
struct ReplayState {
    std::string root;
    Replay* replay = nullptr;
    Tree now;                                              // every change so far in place
    std::map<int, std::map<int, Descriptor>> descriptors;  // by pid, then descriptor
    std::map<int, std::string> working_directory;          // by pid, as AT_FDCWD showed it
    // The call being replayed.
    const TracedCall* call = nullptr;
    std::vector<std::string> args;
    std::vector<FileChange> changes;
};

// Notes a problem of the call being replayed.
void problem(ReplayState& s, const std::string& what) {
    s.replay->problems.push_back(what + ": " + readable_line(*s.call));
}

// Records change for the call being replayed and applies it to the model.
void change(ReplayState& s, const FileChange& change) {
    apply_change(s.now, change);
    s.changes.push_back(change);
}

// The path under root of the absolute path (lexically: root has no links), or false when it is
// outside.
bool under_root(const ReplayState& s, const std::string& absolute, std::string* relative) {
    fs::path normal = fs::path(absolute).lexically_normal();
    fs::path inside = normal.lexically_relative(s.root);
    std::string text = inside.string();
    if (inside.empty() || text == ".." || text.rfind("../", 0) == 0)
        return false;
    *relative = text == "." ? "" : text;
    return true;
}

// A name looked up in the model: its directory's inode, its last part, and its inode (-1 when the
// directory has no such name).
struct Found {
    int dir = -1;
    std::string base;
    int inode = -1;
};

// Looks relative up from the top; false when a directory on the way is missing.
bool find_name(const ReplayState& s, const std::string& relative, Found* found) {
    *found = Found{};
    int dir = 0;
    std::vector<std::string> parts;
    for (const fs::path& part : fs::path(relative))
        if (!part.empty() && part != ".")
            parts.push_back(part.string());
    if (parts.empty()) {
        found->inode = 0;
        return true;
    }
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        const auto& entries = s.now.inodes[(size_t)dir].entries;
        auto next = entries.find(parts[i]);
        if (next == entries.end() || !s.now.inodes[(size_t)next->second].directory)
            return false;
        dir = next->second;
    }
    found->dir = dir;
    found->base = parts.back();
    const auto& entries = s.now.inodes[(size_t)dir].entries;
    auto last = entries.find(found->base);
    found->inode = last == entries.end() ? -1 : last->second;
    return true;
}

// The absolute path that the call's name argument means: an absolute name as it is, else under
// the directory of the descriptor argument dir_arg (-1: the process's working directory).
std::string named_path(ReplayState& s, int dir_arg, size_t name_arg) {
    std::string name = name_arg < s.args.size() ? strace_string(s.args[name_arg]) : "";
    if (!name.empty() && name[0] == '/')
        return name;
    std::string dir = dir_arg >= 0 && (size_t)dir_arg < s.args.size()
                          ? descriptor_path(s.args[(size_t)dir_arg])
                          : "";
    if (dir.empty()) {
        auto known = s.working_directory.find(s.call->pid);
        dir = known == s.working_directory.end() ? s.root : known->second;
    }
    return dir + "/" + name;
}

// Looks up the call's name argument; false when it is outside the tree or its directory is not in
// the model.
bool find_argument(ReplayState& s, int dir_arg, size_t name_arg, Found* found) {
    std::string relative;
    if (!under_root(s, named_path(s, dir_arg, name_arg), &relative))
        return false;
    if (!find_name(s, relative, found)) {
        problem(s, "a directory on the way is not in the model");
        return false;
    }
    return true;
}

// The open file behind a descriptor as the log writes it (argument: "7</path>"), or null when it is
// outside the tree: the descriptor the process opened, else the file the -y path names.
std::shared_ptr<OpenDescription> open_file_of(ReplayState& s, const std::string& argument) {
    int fd = std::atoi(argument.c_str());
    auto& table = s.descriptors[s.call->pid];
    auto known = table.find(fd);
    if (known != table.end())
        return known->second.file;
    std::string relative;
    if (!under_root(s, descriptor_path(argument), &relative))
        return nullptr;
    Found found;
    if (!find_name(s, relative, &found) || found.inode < 0) {
        problem(s, "a descriptor of a file the model does not have");
        return nullptr;
    }
    auto file = std::make_shared<OpenDescription>();
    file->inode = found.inode;
    table[fd] = {file, false};
    return file;
}

// The open file behind the call's descriptor argument arg (open_file_of), or null.
std::shared_ptr<OpenDescription> open_file(ReplayState& s, size_t arg) {
    return arg < s.args.size() ? open_file_of(s, s.args[arg]) : nullptr;
}

// The call's result as a number.
int64_t result_value(const ReplayState& s) {
    return std::strtoll(s.call->result.c_str(), nullptr, 0);
}

// Whether the flags argument arg holds flag.
bool has_flag(const ReplayState& s, size_t arg, const std::string& flag) {
    if (arg >= s.args.size())
        return false;
    std::stringstream flags(s.args[arg]);
    std::string one;
    while (std::getline(flags, one, '|'))
        if (one == flag)
            return true;
    return false;
}

// A new inode in the model (and in the start tree, empty, so that every tree has it).
int new_inode(ReplayState& s, bool directory) {
    TreeInode inode;
    inode.directory = directory;
    s.now.inodes.push_back(inode);
    s.replay->start.inodes.push_back(inode);
    return (int)s.now.inodes.size() - 1;
}

// The change of the directory dir's entry name to inode (-1: removed).
FileChange entry_change(int dir, const std::string& name, int inode) {
    FileChange c;
    c.kind = FileChange::entries;
    c.inode = dir;
    c.names = {{name, inode}};
    return c;
}

// An open of the name in arguments (dir_arg, name_arg) with the flags in flags_arg: a file made,
// or cut, and the descriptor of the result.
void replay_open(ReplayState& s, int dir_arg, size_t name_arg, size_t flags_arg, bool creat) {
    int fd = (int)result_value(s);
    s.descriptors[s.call->pid].erase(fd);
    // A file opened again through its descriptor's link: the same inode, an offset of its own.
    std::string name = name_arg < s.args.size() ? strace_string(s.args[name_arg]) : "";
    if (fd >= 0 && name.rfind("/proc/self/fd/", 0) == 0) {
        auto& table = s.descriptors[s.call->pid];
        auto known = table.find(std::atoi(name.c_str() + 14));
        if (known != table.end()) {
            auto file = std::make_shared<OpenDescription>();
            file->inode = known->second.file->inode;
            table[fd] = {file, has_flag(s, flags_arg, "O_CLOEXEC")};
        }
        return;
    }
    Found found;
    if (!find_argument(s, dir_arg, name_arg, &found))
        return;
    if (has_flag(s, flags_arg, "O_TMPFILE")) {
        problem(s, "O_TMPFILE is not modelled");
        return;
    }
    bool create = creat || has_flag(s, flags_arg, "O_CREAT");
    if (found.inode < 0 && !create) {
        problem(s, "an open of a name the model does not have");
        return;
    }
    if (found.inode < 0) {
        found.inode = new_inode(s, false);
        change(s, entry_change(found.dir, found.base, found.inode));
    } else if ((creat || has_flag(s, flags_arg, "O_TRUNC")) &&
               !s.now.inodes[(size_t)found.inode].directory) {
        FileChange cut;
        cut.kind = FileChange::set_size;
        cut.inode = found.inode;
        change(s, cut);
    }
    auto file = std::make_shared<OpenDescription>();
    file->inode = found.inode;
    file->append = has_flag(s, flags_arg, "O_APPEND");
    s.descriptors[s.call->pid][fd] = {file, creat ? false : has_flag(s, flags_arg, "O_CLOEXEC")};
}

// A write of data by the call's descriptor argument at offset (-1: at the file's offset, which
// moves on).
void replay_write(ReplayState& s, const std::string& data, int64_t offset) {
    auto file = open_file(s, 0);
    if (!file)
        return;
    int64_t written = result_value(s);
    if (written > (int64_t)data.size()) {
        problem(s, "more bytes written than the log shows");
        return;
    }
    FileChange c;
    c.kind = FileChange::write_data;
    c.inode = file->inode;
    c.data = data.substr(0, (size_t)written);
    if (offset >= 0) {
        c.at = offset;
    } else {
        c.at = file->append ? (int64_t)s.now.inodes[(size_t)file->inode].data.size() : file->offset;
        file->offset = c.at + written;
    }
    change(s, c);
}

// The bytes of the string argument arg; a string that strace cut short is a problem.
std::string data_argument(ReplayState& s, size_t arg) {
    bool cut = false;
    std::string data = arg < s.args.size() ? strace_string(s.args[arg], &cut) : "";
    if (cut)
        problem(s, "a string cut short (raise strace's -s)");
    return data;
}

void replay_openat(ReplayState& s) {
    replay_open(s, 0, 1, 2, false);
}
void replay_open_call(ReplayState& s) {
    replay_open(s, -1, 0, 1, false);
}
void replay_creat(ReplayState& s) {
    replay_open(s, -1, 0, 1, true);
}

void replay_write_call(ReplayState& s) {
    replay_write(s, data_argument(s, 1), -1);
}

void replay_pwrite(ReplayState& s) {
    replay_write(s, data_argument(s, 1),
                 s.args.size() > 3 ? std::strtoll(s.args[3].c_str(), nullptr, 0) : 0);
}

// writev(fd, [{iov_base="...", iov_len=N}, ...], count): the buffers' bytes in turn.
void replay_writev(ReplayState& s) {
    if (s.args.size() < 2 || s.args[1].size() < 2)
        return problem(s, "a writev the replay cannot read");
    TracedCall vector;
    vector.args = s.args[1].substr(1, s.args[1].size() - 2);
    std::string data;
    for (const std::string& buffer : call_arguments(vector)) {
        bool cut = false;
        data += strace_string(buffer, &cut);
        if (cut)
            problem(s, "a string cut short (raise strace's -s)");
    }
    replay_write(s, data, -1);
}

// A change of the size of the inode behind the descriptor argument, or of the named file.
void replay_size(ReplayState& s, int inode, int64_t size, FileChange::Kind kind) {
    FileChange c;
    c.kind = kind;
    c.inode = inode;
    c.at = size;
    change(s, c);
}

void replay_ftruncate(ReplayState& s) {
    if (auto file = open_file(s, 0))
        replay_size(s, file->inode, std::strtoll(s.args[1].c_str(), nullptr, 0),
                    FileChange::set_size);
}

void replay_truncate(ReplayState& s) {
    Found found;
    if (find_argument(s, -1, 0, &found) && found.inode >= 0)
        replay_size(s, found.inode, std::strtoll(s.args[1].c_str(), nullptr, 0),
                    FileChange::set_size);
}

// fallocate(fd, mode, offset, length): room reserved; the size grows unless FALLOC_FL_KEEP_SIZE.
void replay_fallocate(ReplayState& s) {
    auto file = open_file(s, 0);
    if (!file || s.args.size() < 4)
        return;
    if (s.args[1] == "FALLOC_FL_KEEP_SIZE")
        return;
    if (s.args[1] != "0")
        return problem(s, "a fallocate mode the model does not follow");
    replay_size(
        s, file->inode,
        std::strtoll(s.args[2].c_str(), nullptr, 0) + std::strtoll(s.args[3].c_str(), nullptr, 0),
        FileChange::grow_size);
}

void replay_sync(ReplayState& s) {
    if (auto file = open_file(s, 0)) {
        FileChange c;
        c.kind = FileChange::sync;
        c.inode = file->inode;
        change(s, c);
    }
}

// A rename of the name (from_dir, from_name) to (to_dir, to_name), the flags in flags_arg.
void replay_rename(ReplayState& s, int from_dir, size_t from_name, int to_dir, size_t to_name,
                   size_t flags_arg) {
    if (has_flag(s, flags_arg, "RENAME_EXCHANGE") || has_flag(s, flags_arg, "RENAME_WHITEOUT"))
        return problem(s, "a rename the model does not follow");
    Found from, to;
    bool from_inside = find_argument(s, from_dir, from_name, &from);
    bool to_inside = find_argument(s, to_dir, to_name, &to);
    if (!from_inside && !to_inside)
        return;
    if (!from_inside || !to_inside || from.inode < 0)
        return problem(s, "a rename into or out of the tree, or of a name the model does not have");
    if (from.inode == to.inode)
        return;  // two names of one file: nothing changes
    if (from.dir == to.dir) {
        FileChange c = entry_change(from.dir, from.base, -1);
        c.names.push_back({to.base, from.inode});
        change(s, c);
    } else {
        change(s, entry_change(to.dir, to.base, from.inode));
        change(s, entry_change(from.dir, from.base, -1));
    }
}

void replay_rename_call(ReplayState& s) {
    replay_rename(s, -1, 0, -1, 1, 99);
}
void replay_renameat(ReplayState& s) {
    replay_rename(s, 0, 1, 2, 3, 4);
}

// A name removed: a file's or an empty directory's.
void replay_remove(ReplayState& s, int dir_arg, size_t name_arg) {
    Found found;
    if (!find_argument(s, dir_arg, name_arg, &found))
        return;
    if (found.inode < 0)
        return problem(s, "a removal of a name the model does not have");
    change(s, entry_change(found.dir, found.base, -1));
}

void replay_unlink(ReplayState& s) {
    replay_remove(s, -1, 0);
}
void replay_unlinkat(ReplayState& s) {
    replay_remove(s, 0, 1);
}

// A further name (to_dir, to_name) of the file (from_dir, from_name).
void replay_link(ReplayState& s, int from_dir, size_t from_name, int to_dir, size_t to_name) {
    Found from, to;
    bool from_inside = find_argument(s, from_dir, from_name, &from);
    bool to_inside = find_argument(s, to_dir, to_name, &to);
    if (!to_inside)
        return;
    if (!from_inside || from.inode < 0)
        return problem(s, "a link to a file the model does not have");
    change(s, entry_change(to.dir, to.base, from.inode));
}

void replay_link_call(ReplayState& s) {
    replay_link(s, -1, 0, -1, 1);
}
void replay_linkat(ReplayState& s) {
    replay_link(s, 0, 1, 2, 3);
}

void replay_mkdir(ReplayState& s, int dir_arg, size_t name_arg) {
    Found found;
    if (!find_argument(s, dir_arg, name_arg, &found))
        return;
    change(s, entry_change(found.dir, found.base, new_inode(s, true)));
}

void replay_mkdir_call(ReplayState& s) {
    replay_mkdir(s, -1, 0);
}
void replay_mkdirat(ReplayState& s) {
    replay_mkdir(s, 0, 1);
}

void replay_close(ReplayState& s) {
    if (!s.args.empty())
        s.descriptors[s.call->pid].erase(std::atoi(s.args[0].c_str()));
}

// A descriptor duplicated into the call's result (close_on_exec as the call sets it).
void duplicate(ReplayState& s, bool close_on_exec) {
    std::shared_ptr<OpenDescription> file = open_file(s, 0);
    auto& table = s.descriptors[s.call->pid];
    int to = (int)result_value(s);
    table.erase(to);
    if (file)
        table[to] = {file, close_on_exec};
}

void replay_dup(ReplayState& s) {
    duplicate(s, false);
}
void replay_dup3(ReplayState& s) {
    duplicate(s, has_flag(s, 2, "O_CLOEXEC"));
}

void replay_fcntl(ReplayState& s) {
    if (s.args.size() > 1 && (s.args[1] == "F_DUPFD" || s.args[1] == "F_DUPFD_CLOEXEC"))
        duplicate(s, s.args[1] == "F_DUPFD_CLOEXEC");
}

void replay_lseek(ReplayState& s) {
    if (auto file = open_file(s, 0))
        file->offset = result_value(s);
}

// A new process: its descriptors are the parent's.
void replay_fork(ReplayState& s) {
    s.descriptors[(int)result_value(s)] = s.descriptors[s.call->pid];
    s.working_directory[(int)result_value(s)] = s.working_directory[s.call->pid];
}

void replay_execve(ReplayState& s) {
    auto& table = s.descriptors[s.call->pid];
    for (auto at = table.begin(); at != table.end();)
        at = at->second.close_on_exec ? table.erase(at) : std::next(at);
}

// A call that would write data the model does not follow, to a descriptor argument.
void replay_unfollowed(ReplayState& s, size_t fd_arg) {
    if (open_file(s, fd_arg))
        problem(s, "a write the model does not follow");
}

void replay_pwritev(ReplayState& s) {
    replay_unfollowed(s, 0);
}
void replay_copy_file_range(ReplayState& s) {
    replay_unfollowed(s, 2);
}
void replay_sendfile(ReplayState& s) {
    replay_unfollowed(s, 0);
}
void replay_splice(ReplayState& s) {
    replay_unfollowed(s, 2);
}

// io_submit(context, n, [{aio_data=0, aio_lio_opcode=IOCB_CMD_PWRITE, aio_fildes=8</path>,
// aio_buf="...", aio_nbytes=N, aio_offset=K}, ...]): the first result-many writes, each of its
// bytes at its offset. The model takes a write's bytes when it is sent and all of them (the log
// does not tie the completions to the writes); a sync after it came back makes it durable.
void replay_io_submit(ReplayState& s) {
    int64_t sent = result_value(s);
    if (s.args.size() < 3 || sent <= 0)
        return;
    auto inner = [](const std::string& text) {
        TracedCall part;
        part.args = text.size() >= 2 ? text.substr(1, text.size() - 2) : "";
        return call_arguments(part);
    };
    std::vector<std::string> blocks = inner(s.args[2]);
    for (size_t i = 0; i < blocks.size() && (int64_t)i < sent; i++) {
        std::map<std::string, std::string> field;
        for (const std::string& one : inner(blocks[i])) {
            size_t equals = one.find('=');
            if (equals != std::string::npos)
                field[one.substr(0, equals)] = one.substr(equals + 1);
        }
        auto file = open_file_of(s, field["aio_fildes"]);
        if (!file)
            continue;
        if (field["aio_lio_opcode"] != "IOCB_CMD_PWRITE") {
            problem(s, "an asynchronous call the model does not follow");
            continue;
        }
        bool cut = false;
        FileChange c;
        c.kind = FileChange::write_data;
        c.inode = file->inode;
        c.data = strace_string(field["aio_buf"], &cut);
        c.at = std::strtoll(field["aio_offset"].c_str(), nullptr, 0);
        if (cut || (int64_t)c.data.size() != std::strtoll(field["aio_nbytes"].c_str(), nullptr, 0))
            problem(s, "a string cut short (raise strace's -s)");
        change(s, c);
    }
}

// Modes and owners are not modelled.
void replay_attributes(ReplayState&) {}

// The replay of each call by its name.
const std::map<std::string, void (*)(ReplayState&)> replayers = {
    {"openat", replay_openat},
    {"open", replay_open_call},
    {"creat", replay_creat},
    {"write", replay_write_call},
    {"pwrite64", replay_pwrite},
    {"writev", replay_writev},
    {"pwritev", replay_pwritev},
    {"pwritev2", replay_pwritev},
    {"ftruncate", replay_ftruncate},
    {"truncate", replay_truncate},
    {"fallocate", replay_fallocate},
    {"fsync", replay_sync},
    {"fdatasync", replay_sync},
    {"rename", replay_rename_call},
    {"renameat", replay_renameat},
    {"renameat2", replay_renameat},
    {"unlink", replay_unlink},
    {"unlinkat", replay_unlinkat},
    {"rmdir", replay_unlink},
    {"link", replay_link_call},
    {"linkat", replay_linkat},
    {"mkdir", replay_mkdir_call},
    {"mkdirat", replay_mkdirat},
    {"close", replay_close},
    {"dup", replay_dup},
    {"dup2", replay_dup},
    {"dup3", replay_dup3},
    {"fcntl", replay_fcntl},
    {"lseek", replay_lseek},
    {"vfork", replay_fork},
    {"fork", replay_fork},
    {"clone", replay_fork},
    {"clone3", replay_fork},
    {"execve", replay_execve},
    {"copy_file_range", replay_copy_file_range},
    {"sendfile", replay_sendfile},
    {"splice", replay_splice},
    {"fchmod", replay_attributes},
    {"fchown", replay_attributes},
    {"io_submit", replay_io_submit},
};

// Notes the working directory that an AT_FDCWD argument of the call shows.
void note_working_directory(ReplayState& s) {
    for (const std::string& argument : s.args)
        if (argument.rfind("AT_FDCWD<", 0) == 0)
            s.working_directory[s.call->pid] = descriptor_path(argument);
}

}  // namespace

Replay replay_calls(const Tree& before, const std::string& root,
                    const std::vector<TracedCall>& log) {
    Replay replay;
    replay.start = before;
    ReplayState s;
    s.root = fs::path(root).lexically_normal().string();
    s.replay = &replay;
    s.now = before;
    for (const TracedCall& call : log) {
        if (call.injected || !call.error.empty() || call.result.rfind("-1", 0) == 0)
            continue;  // not done
        auto replayer = replayers.find(call.name);
        if (replayer == replayers.end())
            continue;
        s.call = &call;
        s.args = call_arguments(call);
        s.changes.clear();
        note_working_directory(s);
        replayer->second(s);
        if (!s.changes.empty())
            replay.calls.push_back({call, s.changes});
    }
    return replay;
}

Tree tree_after(const Replay& replay, size_t count) {
    Tree tree = replay.start;
    for (size_t i = 0; i < count && i < replay.calls.size(); i++)
        for (const FileChange& c : replay.calls[i].changes)
            apply_change(tree, c);
    return tree;
}

// ---------------------------------------------------------------------------------------------
// Power losses.

namespace {

// A change of the first calls, by its place: the call and the change within it.
struct ChangeAt {
    size_t call, index;
};

// The changes of the first count calls that a loss may drop: each inode's data changes after its
// last sync, and each directory's entry changes after its last sync, in the order of the calls;
// *kept the changes that survive any loss (the data and entries up to the syncs).
struct Unsynced {
    std::vector<ChangeAt> kept;
    std::map<int, std::vector<ChangeAt>> data;  // by inode
    std::vector<ChangeAt> entries;
};

Unsynced unsynced_after(const Replay& replay, size_t count) {
    std::map<int, std::vector<ChangeAt>> pending;  // every inode's changes since its last sync
    std::vector<ChangeAt> kept;
    for (size_t i = 0; i < count; i++)
        for (size_t j = 0; j < replay.calls[i].changes.size(); j++) {
            const FileChange& c = replay.calls[i].changes[j];
            if (c.kind == FileChange::sync) {
                std::vector<ChangeAt>& synced = pending[c.inode];
                kept.insert(kept.end(), synced.begin(), synced.end());
                synced.clear();
            } else {
                pending[c.inode].push_back({i, j});
            }
        }
    Unsynced u;
    std::sort(kept.begin(), kept.end(), [](const ChangeAt& a, const ChangeAt& b) {
        return a.call != b.call ? a.call < b.call : a.index < b.index;
    });
    u.kept = kept;
    for (const auto& [inode, changes] : pending)
        for (const ChangeAt& at : changes) {
            if (replay.calls[at.call].changes[at.index].kind == FileChange::entries)
                u.entries.push_back(at);
            else
                u.data[inode].push_back(at);
        }
    std::sort(u.entries.begin(), u.entries.end(), [](const ChangeAt& a, const ChangeAt& b) {
        return a.call != b.call ? a.call < b.call : a.index < b.index;
    });
    return u;
}

const char* const data_words[] = {"none", "half", "all"};

}  // namespace

std::vector<PowerLoss> losses_after(const Replay& replay, size_t count) {
    Unsynced u = unsynced_after(replay, count);
    std::vector<DataKept> data = {DataKept::none};
    if (!u.data.empty())
        data = {DataKept::none, DataKept::half, DataKept::all};
    std::vector<int> entries = {PowerLoss::entries_none};
    if (!u.entries.empty())
        entries.push_back(PowerLoss::entries_all);
    for (size_t n = 0; u.entries.size() > 1 && n < u.entries.size(); n++)
        entries.push_back((int)n);
    std::vector<PowerLoss> losses;
    for (DataKept d : data)
        for (int e : entries)
            losses.push_back({count, d, e});
    return losses;
}

Tree tree_after_loss(const Replay& replay, const PowerLoss& loss) {
    Unsynced u = unsynced_after(replay, loss.after);
    std::vector<ChangeAt> applied = u.kept;
    for (const auto& [inode, changes] : u.data) {
        size_t n = loss.data == DataKept::all    ? changes.size()
                   : loss.data == DataKept::half ? changes.size() / 2
                                                 : 0;
        applied.insert(applied.end(), changes.begin(), changes.begin() + (long)n);
    }
    for (size_t n = 0; n < u.entries.size(); n++)
        if (loss.entries == PowerLoss::entries_all || loss.entries == (int)n)
            applied.push_back(u.entries[n]);
    std::sort(applied.begin(), applied.end(), [](const ChangeAt& a, const ChangeAt& b) {
        return a.call != b.call ? a.call < b.call : a.index < b.index;
    });
    Tree tree = replay.start;
    for (const ChangeAt& at : applied)
        apply_change(tree, replay.calls[at.call].changes[at.index]);
    return tree;
}

std::vector<std::pair<PowerLoss, Tree>> distinct_losses(const Replay& replay, size_t* enumerated) {
    std::vector<std::pair<PowerLoss, Tree>> distinct;
    std::set<std::string> seen;
    *enumerated = 0;
    for (size_t count = 0; count <= replay.calls.size(); count++)
        for (const PowerLoss& loss : losses_after(replay, count)) {
            ++*enumerated;
            Tree tree = tree_after_loss(replay, loss);
            std::string key;
            for (const auto& [path, bytes] : tree_files(tree))
                key += path + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
            if (seen.insert(key).second)
                distinct.push_back({loss, tree});
        }
    return distinct;
}

std::string describe_loss(const Replay& replay, const PowerLoss& loss) {
    std::string words = "a power loss after " + std::to_string(loss.after) + " of " +
                        std::to_string(replay.calls.size()) + " changing calls";
    if (loss.after > 0)
        words += " (the last: " + readable_line(replay.calls[loss.after - 1].call) + ")";
    words += std::string(", unsynced data kept: ") + data_words[(int)loss.data] +
             ", unsynced entries kept: ";
    if (loss.entries == PowerLoss::entries_none)
        return words + "none";
    if (loss.entries == PowerLoss::entries_all)
        return words + "all";
    Unsynced u = unsynced_after(replay, loss.after);
    return words + "only that of " +
           readable_line(replay.calls[u.entries[(size_t)loss.entries].call].call);
}

std::string readable_line(const TracedCall& call) {
    std::string shown;
    const std::string& line = call.line;
    for (size_t i = 0; i < line.size(); i++) {
        if (line.compare(i, 2, "\\x") == 0 && i + 3 < line.size() &&
            std::isxdigit((unsigned char)line[i + 2]) &&
            std::isxdigit((unsigned char)line[i + 3])) {
            int byte = std::stoi(line.substr(i + 2, 2), nullptr, 16);
            if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
                shown += (char)byte;
                i += 3;
                continue;
            }
        }
        shown += line[i];
    }
    const size_t longest = 240;
    return shown.size() > longest ? shown.substr(0, longest) + "..." : shown;
}
