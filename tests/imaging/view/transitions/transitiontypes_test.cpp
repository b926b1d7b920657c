// The type names and the effect names that the settings, the tool and the effect list use.
#include <QSet>

#include <gtest/gtest.h>

#include "imaging/view/transitions/transitionframes.h"

namespace orbipix {
namespace {

// What the names drive: a type written by name (the tool's transition command, the settings)
// reads back as the same type, and the effect list shows one distinct caption per drawn effect.
TEST(TransitionTypes, EveryTypeReadsBackFromItsNameAndOnlyTheWrittenNameIsKnown) {
    QSet<QString> names;
    for (int32_t type = 0; type < kIETransitionTypeCount; ++type) {
        const QString name = IETransitionTypeName(type);
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.startsWith(QStringLiteral("iett")));
        EXPECT_EQ(IETransitionTypeFromName(name), type);
        EXPECT_FALSE(names.contains(name));
        names.insert(name);
        // Names are matched as written.
        EXPECT_EQ(IETransitionTypeFromName(name.toLower()), name == name.toLower() ? type : -1);
    }
    EXPECT_EQ(IETransitionTypeName(-1), QString());
    EXPECT_EQ(IETransitionTypeName(kIETransitionTypeCount), QString());
    EXPECT_EQ(IETransitionTypeFromName(QString()), -1);
    EXPECT_EQ(IETransitionTypeFromName(QStringLiteral("iettSlideInFromright")), -1);
}

TEST(TransitionTypes, EachDrawnEffectHasItsOwnDisplayNameAndTheOthersNone) {
    QSet<QString> shown;
    for (int32_t type = 0; type < kIETransitionTypeCount; ++type) {
        const QString name = IETransitionEffectName(type);
        SCOPED_TRACE(IETransitionTypeName(type).toStdString());
        // "None" and pan-zoom are not offered as effects of their own.
        EXPECT_EQ(name.isEmpty(), type == iettNone || type == iettPanZoom);
        if (name.isEmpty())
            continue;
        EXPECT_EQ(name, name.trimmed());
        EXPECT_FALSE(shown.contains(name));
        shown.insert(name);
    }
}

// The names and their values, at the ends and across the table, as files and command lines
// written by earlier versions hold them: a row added or lost in between moves these.
TEST(TransitionTypes, NamesKeepTheirValues) {
    const struct {
        int32_t Type;
        const char* Name;
        const char* Shown;
    } rows[] = {
        {iettNone, "iettNone", ""},
        {iettCrossDissolve, "iettCrossDissolve", "Cross Fade"},
        {iettFromUpLeft, "iettFromUpLeft", "Slide from Top Left"},
        {iettCenterZoom2, "iettCenterZoom2", "Expand In to Center"},
        {iettExpandFromLeft, "iettExpandFromLeft", "Expand from Left"},
        {iettBarsFrombothSides, "iettBarsFrombothSides", "Bars from both Sides"},
        {iettUnevenBlindsFromTop, "iettUnevenBlindsFromTop", "Uneven Blinds from Top"},
        {iettRectanglesFromTheBottom, "iettRectanglesFromTheBottom", "Rectangles from the Bottom"},
        {iettPanZoom, "iettPanZoom", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(IETransitionTypeFromName(QLatin1String(row.Name)), row.Type);
        EXPECT_EQ(IETransitionEffectName(row.Type), QLatin1String(row.Shown));
    }
    EXPECT_EQ(int32_t(iettExpandFromLeft), kIEFirstNamedTransition);
    EXPECT_EQ(int32_t(iettPanZoom), kIETransitionTypeCount - 1);
}

TEST(TransitionTypes, OnlyTheNamedEffectsHaveAProcedure) {
    const TIEEffect* table = IEEffectTable();
    for (int32_t type = 1; type <= kIEEffectTableSize; ++type)
        EXPECT_EQ(table[type - 1].Procedure != nullptr, type >= kIEFirstNamedTransition)
            << IETransitionTypeName(type).toStdString();
}

} // namespace
} // namespace orbipix
