// Tagdump: lists the tag records of a tag-state file and removes one.

#include "BinaryStream.h"
#include "FileUtils.h"
#include "MemoryStream.h"
#include "ReplaceFile.h"
#include "TagsyncFrame.h"

#include <boost/program_options.hpp>

#include <climits>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace {

// Appended directly to the folder given on the command line, hence the leading slash.
const char* const kStateFileName = "/state.ubjson";
// Passing -1 explicitly is therefore the same as naming no tag: the records are only listed.
constexpr int kNoTag = -1;

// A pointer read from the file designates nothing; it shows as "(null)"
// rather than failing the text form.
void replaceDanglingPointers(ScriptVariant& v)
{
    if (v.kind == KindPtr && !v.value.ptr.values && !v.value.ptr.refs) {
        v = ScriptVariant(std::string("(null)"));
        return;
    }
    for (ScriptVariant& item : v.items)
        replaceDanglingPointers(item);
    for (auto& member : v.members)
        replaceDanglingPointers(member.second);
}

std::string valueText(const ScriptVariant& value)
{
    // Works on a copy, because the replacement edits in place and the record itself may be written
    // back to the file afterwards.
    ScriptVariant shown = value;
    // A pointer at the top level keeps its kind name in the text; one nested in items or members
    // is shown as the bare "(null)" string.
    if (shown.kind == KindPtr && !shown.value.ptr.values && !shown.value.ptr.refs)
        return ScriptVariant::kindTagNames()[KindPtr] + ": (null)";
    replaceDanglingPointers(shown);
    return shown.toDisplayString(true, false);
}

bool readFrame(std::vector<char>& bytes, TagsyncFrame& frame)
{
    // The byte streams count in int: a larger file cannot be a frame they can read.
    if (bytes.size() > size_t(INT_MAX))
        return false;
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, 7);
    return frame.readFromByteStream(stream) == Velmar::FrameReadOk;
}

// Lists every record before touching the file, then removes at most one. The result becomes the
// process exit status: 0 also covers a listing without any match.
int run(const std::string& folder, int resetId)
{
    const std::string path = folder + kStateFileName;
    std::vector<char> bytes;
    if (!readWholeFile(path, bytes)) {
        std::cout << "Could not read file " << path << ", exiting." << std::endl;
        return 1;
    }

    TagsyncFrame frame;
    // An empty file holds no frame and no records.
    if (!bytes.empty() && !readFrame(bytes, frame)) {
        std::cout << "File " << path << " is broken or corrupt, exiting." << std::endl;
        return 1;
    }

    const bool reset = resetId != kNoTag;
    // UIDs are compared as unsigned 32-bit values, so an id of -2 selects UID 4294967294.
    const auto resetUnique = static_cast<std::uint32_t>(resetId);
    std::vector<TagsyncRecord>& records = frame.records;
    // The record count doubles as "no match", since no valid index reaches it. With UIDs 5, 9, 5
    // and id 5, toRemove goes from 3 to 0 and ends at 2, so the last duplicate is the one erased.
    size_t toRemove = records.size();
    for (size_t i = 0; i < records.size(); ++i) {
        std::cout << "index[" << i << "] UID=" << records[i].Unique
                  << " VALUE=" << valueText(records[i].Value) << std::endl;
        if (reset && records[i].Unique == resetUnique) {
            // Printed while still scanning; only the "rewrite file OK" line tells that the removal
            // reached the disk.
            std::cout << "reset tag index[" << i << "] UID=" << records[i].Unique << std::endl;
            toRemove = i;
        }
    }
    // Nothing named, or nothing matched: the file stays as it is.
    if (!reset || toRemove == records.size())
        return 0;

    records.erase(records.begin() + std::ptrdiff_t(toRemove));
    // The buffer still holds the bytes read from the old file and now serves as the output, so it
    // is emptied first.
    bytes.clear();
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, 7);
    frame.writeToByteStream(stream);
    if (!replaceFile(path, bytes)) {
        std::cout << "Could not rewrite file " << std::endl;
        return -1;
    }
    std::cout << "rewrite file OK" << std::endl;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    po::options_description desc("Allowed options");
    // Names without a comma are long options to Boost, so they are given as --p and --r.
    desc.add_options()
        ("p", po::value<std::string>(), "Path - path to state.ubjson")
        ("r", po::value<int>(), "optional - reset tag by unicalID state.ubjson");
    try {
        po::variables_map vm;
        // Unknown options and a non-numeric id throw here, which ends in the handler that prints
        // the error and the help.
        po::store(po::parse_command_line(argc, argv, desc), vm);
        po::notify(vm);
        if (!vm.count("p")) {
            std::cout << desc << std::endl;
            return 1;
        }
        return run(vm["p"].as<std::string>(), vm.count("r") ? vm["r"].as<int>() : kNoTag);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        std::cout << desc << std::endl << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "Exception of unknown type!" << "\n";
        return 0;
    }
}
