/*
 * Builds test node trees and reads them back. readTreeFromDisk walks a real folder with a stack of
 * pending folders, makes each node through a TreeBuilder and rolls the sizes up once through
 * finish. childNamed, nodeAt and preOrder find nodes in a finished tree. describeTrees turns trees
 * into text, so two trees are compared by comparing strings. Every walk uses an explicit stack, so
 * depth is bounded by memory, not by the call stack.
 */
#include "TreeBuilder.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zelvane::testsupport {

// Each pass makes one folder under the last; a depth of 3 under r gives r/d/d/d and returns the
// third, while a depth of 0 returns `parent` itself.
FileNode* TreeBuilder::chain(FileNode* parent, int depth, std::string_view name) {
    for (int i = 0; i < depth; ++i) parent = folder(parent, name);
    return parent;
}

// The totals are rolled up only here, after every child is in place; rolling them up earlier would
// miss nodes added later.
RootRef TreeBuilder::finish(FileNode* root) {
    root->aggregateSizes();
    return store_->handle(root);
}

namespace {

// Only whole seconds of the modification time reach the date; nanoseconds are dropped.
int32_t modificationDate(const struct stat& st) {
    return packDate(referenceSecondsFromUnix(double(st.st_mtim.tv_sec)));
}

}  // namespace

RootRef readTreeFromDisk(const std::string& path) {
    TreeBuilder tree;
    struct stat st {};
    // lstat, not stat: a symbolic link at `path` is read as the link itself.
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read " + path);
    FileNode* root = S_ISDIR(st.st_mode) ? tree.root(path, modificationDate(st))
                                         : tree.fileRoot(path, st.st_size, int64_t(st.st_blocks) * 512, modificationDate(st));
    // Keys of hard-linked files seen so far; the first sighting of a device and inode pair keeps
    // counting its blocks.
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::pair<FileNode*, std::string>> pending{{root, path}};
    while (!pending.empty()) {
        auto [folder, folderPath] = std::move(pending.back());
        pending.pop_back();
        // The root may be a file made by fileRoot; it has nothing to list.
        if (!folder->isDir()) continue;
        std::vector<std::string> names;
        // A folder that cannot be opened stays in the tree with no children.
        if (DIR* d = ::opendir(folderPath.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string_view name = e->d_name;
                if (name != "." && name != "..") names.emplace_back(name);
            }
            ::closedir(d);
        }
        // Sorting the std::string names gives byte order, whatever order readdir returned.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::string childPath = folderPath + "/" + name;
            // An entry removed between readdir and lstat is skipped.
            if (::lstat(childPath.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                pending.emplace_back(tree.folder(folder, name, modificationDate(st)), std::move(childPath));
                continue;
            }
            FileNode* file = tree.file(folder, name, st.st_size, int64_t(st.st_blocks) * 512, modificationDate(st));
            // The nlink test keeps files with a single link out of the set; a pair already present
            // flags this sighting.
            if (st.st_nlink > 1 && !seen.insert({st.st_dev, st.st_ino}).second) file->setDoNotCountAllocated(true);
        }
    }
    return tree.finish(root);
}

FileNode* childNamed(const FileNode* folder, std::string_view name) {
    for (FileNode* child : folder->children())
        if (child->name() == name) return child;
    return nullptr;
}

FileNode* nodeAt(FileNode* root, std::string_view relative) {
    FileNode* node = root;
    // For "a/b" the first pass looks up "a" and leaves "b", and the second leaves nothing. The
    // loop stops with null at the first part that is not found.
    while (node && !relative.empty()) {
        const size_t slash = relative.find('/');
        node = childNamed(node, relative.substr(0, slash));
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    }
    return node;
}

std::string describeTrees(std::span<const RootRef> roots, bool whichLinkCounts) {
    std::string out;
    const auto number = [&](int64_t v) {
        out += std::to_string(v);
        out += ' ';
    };
    for (const RootRef& root : roots) {
        // A null root still gets a line, so each root's place in the span stays visible.
        if (!root) {
            out += "(no root)\n";
            continue;
        }
        // Per file identifier: links, and links that count their blocks (when which link counts is left out).
        std::map<uint64_t, std::pair<int, int>> links;
        // Pre-order, each node by its depth and name (the path follows from the lines before).
        std::vector<std::pair<const FileNode*, int>> stack{{root.get(), 0}};
        std::vector<const FileNode*> below;
        while (!stack.empty()) {
            const auto [n, depth] = stack.back();
            stack.pop_back();
            const auto kids = n->children();
            // Children are pushed in reverse, so the first child is popped and written first.
            for (size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], depth + 1});
            // Roots keep their flags and allocated totals even without `whichLinkCounts`.
            const bool carrierFree = !whichLinkCounts && !n->isRoot();
            number(depth);
            out += n->isRoot() ? n->pathBytes() : n->nameBytes();
            out += n->isDir() ? " D " : " F ";
            number(carrierFree ? n->flags() & ~FileNode::kDoNotCountAllocated : n->flags());
            number(n->fileSize);
            number(n->allocSize);
            number(n->subFolderTotSize());
            number(carrierFree ? 0 : n->subFolderTotSizeAlloc());
            number(n->subFolderFileCount());
            number(n->subFolderDirCount());
            number(n->modifiedDateRaw);
            number(n->createdDateRaw);
            number(n->isDir() ? 0 : n->lastAccessDateRaw);
            number(int64_t(n->fileID));
            number(n->dosAttributes);
            number(n->sortNameIndex());
            out += '\n';
            if (!n->isRoot()) below.push_back(n);
            if (!whichLinkCounts && !n->isDir()) {
                // Per file identifier: every link seen, and how many of them count their blocks.
                auto& [all, counting] = links[n->fileID];
                ++all;
                counting += n->doNotCountAllocated() ? 0 : 1;
            }
        }
        if (!whichLinkCounts)
            for (const auto& [id, n] : links)
                if (n.first > 1) out += "file " + std::to_string(id) + ": " + std::to_string(n.first) + " links, " +
                                        std::to_string(n.second) + " counting\n";
        if (!root->hasFlatFileList()) continue;
        const std::vector<FileNode*> listed = root->flatFileList();
        std::vector<const FileNode*> flat(listed.begin(), listed.end());
        // Both lists are sorted by address, so equality means the same nodes in any order.
        std::sort(flat.begin(), flat.end());
        std::sort(below.begin(), below.end());
        out += flat == below ? "flat list of every node below\n" : "flat list of " + std::to_string(flat.size()) + " other nodes\n";
    }
    return out;
}

std::vector<FileNode*> preOrder(FileNode* root) {
    std::vector<FileNode*> out;
    std::vector<FileNode*> stack{root};
    while (!stack.empty()) {
        FileNode* n = stack.back();
        stack.pop_back();
        out.push_back(n);
        auto kids = n->children();
        // Reverse push again, so children come out in their own order.
        for (size_t i = kids.size(); i-- > 0;) stack.push_back(kids[i]);
    }
    return out;
}

}  // namespace zelvane::testsupport
