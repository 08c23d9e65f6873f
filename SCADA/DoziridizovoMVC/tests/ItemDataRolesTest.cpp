/*
 * Pins the listed item data roles to literal numbers, so that inserting or reordering an
 * enumerator fails here. One loop compares each pair and gathers the values in a set, whose size
 * and gaps are checked afterwards.
 */
#include <models/ItemDataRoles.h>

#include <gtest/gtest.h>

#include <set>

namespace {

// Role numbers that models and views exchange; they must never move.
TEST(ItemDataRoles, NumbersAreFixed)
{
    const struct
    {
        int role;
        int number;
    } roles[] = {
        {ItemPointerRole, 257},        {CanInsertRowsRole, 258},        {CanRemoveRowsRole, 259},
        {HasOwnerTablesRole, 260},     {BindingTextLengthRole, 261},    {FieldDefinitionRole, 262},
        {FieldOptionsRole, 263},       {MoveRowRole, 264},              {UndoRole, 265},
        {RedoRole, 266},               {CanUndoRole, 267},              {CanRedoRole, 268},
        {LayoutKeyRole, 269},          {RawValueRole, 270},             {ParamDescriptionRole, 271},
        {OwnerItemRole, 272},          {ResetValueRole, 273},           {ResetAllRole, 274},
        {TemplateLocationRole, 275},   {BindingLocationRole, 276},      {RowLocationRole, 277},
        {CellDescriptionRole, 278},    {HighlightNotificationRole, 279}, {RebuildNotificationsRole, 280},
        {TopItemRole, 282},            {BeginBulkChangeRole, 283},      {EndBulkChangeRole, 284},
        {HiddenRole, 285},
    };
    // The range 257 to 285 has 29 numbers; without 281 that leaves the 28 expected in the set.
    std::set<int> seen;
    for (const auto& r : roles) {
        EXPECT_EQ(r.role, r.number);
        // insert() reports false for a value already present, so two roles sharing a number fail
        // even if the table repeats it.
        EXPECT_TRUE(seen.insert(r.role).second) << r.number;
    }
    // 256 and 281 stay unused; 257..285 otherwise covered.
    EXPECT_EQ(seen.size(), 28u);
    EXPECT_EQ(seen.count(Qt::UserRole), 0u);
    EXPECT_EQ(seen.count(281), 0u);
}

} // namespace
