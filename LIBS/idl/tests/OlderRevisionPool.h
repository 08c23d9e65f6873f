#pragma once

// The older revision of the runtime server package, as the COM connector's peers have it:
// the same file without the later messages and fields, built into a pool of its own.

#include "LIBS/idl/Generated/Velmar.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class OlderRevisionPool
{
public:
    OlderRevisionPool()
    {
        google::protobuf::FileDescriptorProto file;
        velmar::scadaserver::proto::TagValue::descriptor()->file()->CopyTo(&file);
        auto *messages = file.mutable_message_type();
        const std::vector<std::string> dropped = {"DiagnosticsRequest", "DiagnosticsReply", "ScalarValue",
                                                  "RedundancyCommandRequest", "RedundancyCommandReply"};
        for (int i = messages->size() - 1; i >= 0; --i) {
            google::protobuf::DescriptorProto *m = messages->Mutable(i);
            if (std::find(dropped.begin(), dropped.end(), m->name()) != dropped.end()) {
                messages->DeleteSubrange(i, 1);
                continue;
            }
            auto *fields = m->mutable_field();
            for (int f = fields->size() - 1; f >= 0; --f) {
                const std::string &name = fields->Get(f).name();
                if ((m->name() == "TagValue" && name == "typed")
                    || (m->name() == "RedundanceStatusReply" && (name == "local_status" || name == "neighbor_status")))
                    fields->DeleteSubrange(f, 1);
            }
        }
        auto *manager = file.mutable_service(0)->mutable_method();
        for (int i = manager->size() - 1; i >= 0; --i) {
            if (manager->Get(i).name() == "SetRedundancyCommand" || manager->Get(i).name() == "GetDiagnostics")
                manager->DeleteSubrange(i, 1);
        }
        m_file = m_pool.BuildFile(file);
    }

    // Null when the pool could not be built.
    const google::protobuf::FileDescriptor *file() const { return m_file; }

    // A new message of the older revision, such as "TagValue"; null for a name it lacks.
    std::unique_ptr<google::protobuf::Message> make(const char *name)
    {
        const google::protobuf::Descriptor *d =
            m_pool.FindMessageTypeByName(std::string("velmar.scadaserver.proto.") + name);
        if (!d)
            return nullptr;
        return std::unique_ptr<google::protobuf::Message>(m_factory.GetPrototype(d)->New());
    }

private:
    google::protobuf::DescriptorPool m_pool;
    google::protobuf::DynamicMessageFactory m_factory;
    const google::protobuf::FileDescriptor *m_file = nullptr;
};
