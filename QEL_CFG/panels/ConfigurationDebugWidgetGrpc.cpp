// The SayHello test's call: the only gRPC code of the debug window.

#include "ConfigurationDebugWidget.h"

#include "LIBS/idl/Generated/Velmar.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <exception>

// Makes one blocking unary call and folds its three possible endings into a HelloResult, so no
// std::exception leaves the function. It touches no widget and no member, only the target string
// and its own locals, and therefore needs no window state.
ConfigurationDebugWidget::HelloResult ConfigurationDebugWidget::callSayHello(const QString& target)
{
    namespace proto = velmar::scadaserver::proto;
    HelloResult result;
    try {
        // Creating the channel does not connect yet; an unreachable target shows up below as a
        // failed status.
        const std::shared_ptr<grpc::Channel> channel =
            grpc::CreateChannel(target.toStdString(), grpc::InsecureChannelCredentials());
        const std::unique_ptr<proto::VelmarManagerService::Stub> stub = proto::VelmarManagerService::NewStub(channel);
        proto::HelloRequest request;
        request.set_name("Vaduzovizodu Razo");
        proto::HelloReply reply;
        grpc::ClientContext context;
        // The deadline is an absolute point in time, so it is computed right before the call it
        // limits.
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
        const grpc::Status status = stub->SayHello(&context, request, &reply);
        if (status.ok()) {
            result.outcome = HelloResult::Success;
            result.text = QString::fromStdString(reply.message());
        } else {
            result.outcome = HelloResult::Failure;
            // The message is inserted last, so a "%1" inside it stays as it is.
            result.text = QStringLiteral("Error code: %1\nMessage: %2")
                              .arg(int(status.error_code()))
                              .arg(QString::fromStdString(status.error_message()));
        }
    } catch (const std::exception& error) {
        result.outcome = HelloResult::Exception;
        result.text = QString::fromLocal8Bit(error.what());
    }
    return result;
}
