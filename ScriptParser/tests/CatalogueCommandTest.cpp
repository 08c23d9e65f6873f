// scriptfe catalogue: each built-in signature line with the record read from it.

#include "ChildProcess.h"

#include <gtest/gtest.h>

namespace {

struct Block
{
    const char* text; // from the line's number up to the next line's number
};

// Each block is bracketed by the line before it and the one after it, so a
// record line too many or too few shows.
const Block blocks[] = {
    {"\n33 FloatToInt(a:float64):int64\n"
     "  name=FloatToInt result=int64 args=1\n"
     "    a type=float64\n"
     "34 Limit(mn:float64;in:float64;mx:float64):boolean\n"
     "  name=Limit result=boolean args=3\n"
     "    mn type=float64\n"
     "    in type=float64\n"
     "    mx type=float64\n"
     "35 "},
    {"\n39 Now():uint64\n"
     "  name=Now result=uint64 args=0\n"
     "40 GetTickCount():uint64\n"},
    {"\n47 DateTimeToString(fromT:uint64; printMS:bool; printDate:bool):string\n"
     "  name=DateTimeToString result=string args=3\n"
     "    fromt type=uint64\n"
     "    printms type=bool\n"
     "    printdate type=bool\n"
     "48 msleep(Duration:int32_t)\n"
     "  name=msleep result=(none) args=1\n"
     "    duration type=int32_t\n"
     "49 "},
    {"\n56 Mem_Realloc(var buf:ptr;size:int32)\n"
     "  name=Mem_Realloc result=(none) args=2\n"
     "    buf type=ptr ref\n"
     "    size type=int32\n"
     "57 "},
    {"\n159 IsPause_Device(deviceId:int32):bool\n"
     "  name=IsPause_Device result=bool args=1\n"
     "    deviceid type=int32\n"
     "159 lines, 159 records\n"},
};

TEST(CatalogueCommand, PrintsEachLineWithItsRecord)
{
    const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"catalogue"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("1 Sin(a:float64):float64\n  name=Sin result=float64 args=1\n    a type=float64\n2 "))
        << r.out.left(200).toStdString();
    for (const Block& block : blocks)
        EXPECT_TRUE(r.out.contains(block.text)) << block.text;
    EXPECT_TRUE(r.out.endsWith("\n159 lines, 159 records\n"));
    // Every line has its record: no line was skipped.
    EXPECT_FALSE(r.out.contains("(no record)"));
    EXPECT_EQ(r.out.count("\n  name="), 159);
}

TEST(CatalogueCommand, TakesNoArguments)
{
    const ProcessOutcome r = runProcess(SCRIPTFE_PATH, {"catalogue", "Sin"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("scriptfe catalogue")) << r.err.toStdString();
}

} // namespace
