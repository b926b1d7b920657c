/*
 * Builds the viewer's folder tree from a flat member list. BuildArchiveListing keeps the images,
 * sorts them once, groups them by MemberFolder and turns each group's path into a chain of nodes,
 * moving the members along. The nodes refer to each other by index and are finally flattened depth
 * first, the order FoldersWithMembers and ViewerOrder walk. Grouping keeps the sorted order, so a
 * folder's members need no second sort.
 */
#include "viewer/archive/archivemembers.h"

#include <algorithm>
#include <unordered_map>

#include <QHash>
#include <QStringList>

#include "common/textkeys.h"
#include "viewer/filelist.h"

namespace orbipix {

using archive::TArchiveMember;

QString MemberFolder(const TArchiveMember& member) {
    if (member.Climbs)
        return {};
    const QString s = SanitizeArchiveName(member.Path);
    const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    // The slash stays, so "Vol1/a.jpg" gives "Vol1/", while a top-level file, having none, has
    // already returned the empty text.
    QString folder = s.left(slash + 1);
    // A leading "./" or empty components name no folder of their own.
    while (folder.startsWith(QLatin1String("./")))
        folder.remove(0, 2);
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    return folder;
}

QString MemberDisplayName(const TArchiveMember& member) {
    const QString s = SanitizeArchiveName(member.Path);
    return s.mid(s.lastIndexOf(QLatin1Char('/')) + 1);
}

bool IsImageMember(const TArchiveMember& member, const QSet<QString>& extensions) {
    const QString name = MemberDisplayName(member);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The dot belongs to the extension: "a.b.jpg" is looked up as ".JPG", and a name without a dot
    // is no image.
    return dot >= 0 && extensions.contains(name.mid(dot).toUpper());
}

int CompareMemberNames(const QString& a, const QString& b) {
    return CompareLogical(a.toUpper(), b.toUpper());
}

std::vector<int32_t> TArchiveListing::FoldersWithMembers() const {
    std::vector<int32_t> result;
    for (int32_t i = 0; i < int32_t(Nodes.size()); ++i)
        if (!Nodes[size_t(i)].Members.empty())
            result.push_back(i);
    return result;
}

std::vector<TArchiveMember> TArchiveListing::ViewerOrder() const {
    std::vector<TArchiveMember> result;
    result.reserve(size_t(MemberCount));
    for (const TArchiveFolderNode& node : Nodes)
        result.insert(result.end(), node.Members.begin(), node.Members.end());
    return result;
}

namespace {

// A tree node while the tree is built: children in the order they were added.
struct TBuildNode {
    QString FolderSource;
    qsizetype FolderLength = 0;
    QString Text;
    std::vector<size_t> Children;
    std::vector<TArchiveMember> Members;
};

// A node's child by its name: the names are views into the folders, which outlive the map.
struct TChildKey {
    size_t Parent;
    QStringView Text;
    bool operator==(const TChildKey& other) const {
        return Parent == other.Parent && Text == other.Text;
    }
};

struct TChildKeyHash {
    size_t operator()(const TChildKey& k) const { return qHash(k.Text, k.Parent); }
};

} // namespace

TArchiveListing BuildArchiveListing(const std::vector<TArchiveMember>& members,
                                    const QSet<QString>& extensions) {
    // Each member's sort key is made once, not at every comparison.
    std::vector<std::pair<QString, TArchiveMember>> images;
    for (const TArchiveMember& m : members)
        if (IsImageMember(m, extensions))
            images.emplace_back((m.Climbs ? MemberDisplayName(m) : m.Path).toUpper(), m);
    // Stable, so names that differ only in letter case stay in the order they were given.
    std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) {
        return CompareLogical(a.first, b.first) < 0;
    });

    // Folders in the order of their first member, grouped without regard to letter case.
    std::vector<std::pair<QString, std::vector<TArchiveMember>>> folders;
    // Entry 0 is the root and exists even without images, so folders[0] below is valid for an
    // empty archive.
    folders.emplace_back(QString(), std::vector<TArchiveMember>());
    QHash<QString, size_t> byFolded;
    byFolded.insert(QString(), 0);
    for (auto& [key, m] : images) {
        key = QString();
        const QString folder = MemberFolder(m);
        const QString folded = folder.toCaseFolded();
        auto it = byFolded.find(folded);
        if (it == byFolded.end()) {
            // The first member's spelling names the group: "Vol1/" and "vol1/" become one folder
            // "Vol1/", while "Vol1/" and "vol1/a/" are two groups and later lead to separate nodes
            // "Vol1" and "vol1".
            it = byFolded.insert(folded, folders.size());
            folders.emplace_back(folder, std::vector<TArchiveMember>());
        }
        folders[*it].second.push_back(std::move(m));
    }

    // A folder's components are non-empty and joined by single '/' (MemberFolder), so every
    // node's folder is a start of the folder that made it.
    std::vector<TBuildNode> nodes(1);
    nodes[0].Members = std::move(folders[0].second);
    // The keys view the strings in folders, which must not be resized or altered while the map is
    // in use; the loop moves out only the member lists.
    std::unordered_map<TChildKey, size_t, TChildKeyHash> children;
    for (size_t f = 1; f < folders.size(); ++f) {
        const QString& folder = folders[f].first;
        size_t at = 0;
        for (qsizetype from = 0; from < folder.size();) {
            qsizetype slash = folder.indexOf(QLatin1Char('/'), from);
            if (slash < 0)
                slash = folder.size();
            const QStringView part = QStringView(folder).mid(from, slash - from);
            // For "Vol1/Ch2/" the ends are 5 and 9, so the nodes' folders are "Vol1/" and
            // "Vol1/Ch2/", both cut from one shared string.
            const qsizetype end = std::min(slash + 1, folder.size());
            from = slash + 1;
            if (part.isEmpty())
                continue;
            // nodes.size() is the index a new node is about to get; for a known child the stored
            // index comes back. Indexes stay good when push_back moves the nodes, references would
            // not.
            const auto [it, added] = children.try_emplace(TChildKey{at, part}, nodes.size());
            if (added) {
                nodes.push_back({folder, end, part.toString(), {}, {}});
                nodes[at].Children.push_back(it->second);
            }
            at = it->second;
        }
        // The node may already exist as a step to a deeper folder: "a/b/" met first made "a",
        // which takes the members of "a/" here.
        auto& target = nodes[at].Members;
        target.insert(target.end(), std::make_move_iterator(folders[f].second.begin()),
                      std::make_move_iterator(folders[f].second.end()));
    }

    TArchiveListing listing;
    listing.MemberCount = int32_t(images.size());
    listing.Nodes.reserve(nodes.size());
    // Depth first, root first: the tree's node order.
    std::vector<std::pair<size_t, int32_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        TBuildNode& n = nodes[index];
        TArchiveFolderNode& out = listing.Nodes.emplace_back();
        out.FolderSource = std::move(n.FolderSource);
        out.FolderLength = n.FolderLength;
        out.Text = std::move(n.Text);
        out.Depth = depth;
        out.Members = std::move(n.Members);
        // Pushed in reverse, because the stack returns the last one first: children A, B go on as
        // B, A, and A's whole branch comes out before B.
        for (auto it = n.Children.rbegin(); it != n.Children.rend(); ++it)
            stack.emplace_back(*it, depth + 1);
    }
    return listing;
}

} // namespace orbipix
