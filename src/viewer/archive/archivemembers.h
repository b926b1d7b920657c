// The viewer's view of an archive's members: which are images, their order, and the folders of
// the archive as a tree whose nodes hold the members of their folder. Plain values, no threads.
//
// Order: member paths upper-cased and compared logically (digit runs by value). Folders: a
// member's folder is its stored path up to the last '/' (or '\'); folders are met in the order of
// their first member, and each becomes a node under its parent components (letter case counts
// between nodes, not when members are grouped). A member whose path climbs out or is absolute is
// placed at the top by its file name.
#pragma once

#include <cstdint>
#include <vector>

#include <QSet>
#include <QString>

#include "platform/archive/archivefile.h"

namespace orbipix {

// One node of the folder tree, in the tree's node order (depth first, root first).
struct TArchiveFolderNode {
    // Components joined with '/' and ending in '/'; empty for the root.
    QString Folder() const { return FolderSource.left(FolderLength); }
    // The folder is the start of FolderSource, which the nodes on one member's way share: a
    // deep path is held once, not once per level.
    QString FolderSource;
    qsizetype FolderLength = 0;
    // The last component (the archive's name is shown for the root).
    QString Text;
    int32_t Depth = 0;
    // The folder's image members, sorted; empty for a node that only leads to others.
    std::vector<archive::TArchiveMember> Members;
};

struct TArchiveListing {
    std::vector<TArchiveFolderNode> Nodes;
    int32_t MemberCount = 0;
    // The nodes that hold members, in node order.
    std::vector<int32_t> FoldersWithMembers() const;
    // Every image member, folder by folder in node order: the order the viewer shows them in.
    std::vector<archive::TArchiveMember> ViewerOrder() const;
};

// The member's folder ("" at the top; "Vol1/" ...), as the tree groups it.
QString MemberFolder(const archive::TArchiveMember& member);
// The file name shown for a member.
QString MemberDisplayName(const archive::TArchiveMember& member);
// True when the member's extension is one of the upper-case extensions (".JPG").
bool IsImageMember(const archive::TArchiveMember& member, const QSet<QString>& extensions);
// Negative, zero or positive: the order of members.
int CompareMemberNames(const QString& a, const QString& b);

// The image members grouped into the folder tree.
TArchiveListing BuildArchiveListing(const std::vector<archive::TArchiveMember>& members,
                                    const QSet<QString>& extensions);

} // namespace orbipix
