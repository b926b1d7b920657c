#include "viewer/archive/archivemembers.h"

#include <algorithm>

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
    QString Folder;
    QString Text;
    std::vector<size_t> Children;
    std::vector<TArchiveMember> Members;
};

} // namespace

TArchiveListing BuildArchiveListing(const std::vector<TArchiveMember>& members,
                                    const QSet<QString>& extensions) {
    std::vector<TArchiveMember> images;
    for (const TArchiveMember& m : members)
        if (IsImageMember(m, extensions))
            images.push_back(m);
    const auto sortKey = [](const TArchiveMember& m) {
        return m.Climbs ? MemberDisplayName(m) : m.Path;
    };
    std::stable_sort(images.begin(), images.end(),
                     [&](const TArchiveMember& a, const TArchiveMember& b) {
                         return CompareMemberNames(sortKey(a), sortKey(b)) < 0;
                     });

    // Folders in the order of their first member, grouped without regard to letter case.
    std::vector<std::pair<QString, std::vector<TArchiveMember>>> folders;
    folders.emplace_back(QString(), std::vector<TArchiveMember>());
    QHash<QString, size_t> byFolded;
    byFolded.insert(QString(), 0);
    for (TArchiveMember& m : images) {
        const QString folder = MemberFolder(m);
        const QString folded = folder.toCaseFolded();
        auto it = byFolded.find(folded);
        if (it == byFolded.end()) {
            it = byFolded.insert(folded, folders.size());
            folders.emplace_back(folder, std::vector<TArchiveMember>());
        }
        folders[*it].second.push_back(std::move(m));
    }

    std::vector<TBuildNode> nodes(1);
    nodes[0].Members = std::move(folders[0].second);
    for (size_t f = 1; f < folders.size(); ++f) {
        const QStringList parts = folders[f].first.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        size_t at = 0;
        QString path;
        for (const QString& part : parts) {
            path += part + QLatin1Char('/');
            size_t found = 0;
            for (const size_t child : nodes[at].Children)
                if (nodes[child].Text == part) {
                    found = child;
                    break;
                }
            if (found == 0) {
                found = nodes.size();
                nodes.push_back({path, part, {}, {}});
                nodes[at].Children.push_back(found);
            }
            at = found;
        }
        auto& target = nodes[at].Members;
        target.insert(target.end(), std::make_move_iterator(folders[f].second.begin()),
                      std::make_move_iterator(folders[f].second.end()));
    }

    TArchiveListing listing;
    listing.MemberCount = int32_t(images.size());
    // Depth first, root first: the tree's node order.
    std::vector<std::pair<size_t, int32_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        TBuildNode& n = nodes[index];
        listing.Nodes.push_back({n.Folder, n.Text, depth, std::move(n.Members)});
        for (auto it = n.Children.rbegin(); it != n.Children.rend(); ++it)
            stack.emplace_back(*it, depth + 1);
    }
    return listing;
}

} // namespace orbipix
