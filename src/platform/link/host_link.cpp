/*
 * Forwards the caller's line operations to one owned stream, which exists only between a
 * successful OpenPort and the next ClosePort or OpenPort. While there is no stream, the calls do
 * nothing or return a neutral value: 0, or -1 for a descriptor. A failed open leaves its reason in
 * the problem text and kind.
 */
#include "platform/link/host_link.h"

#include "platform/host_factories.h"
#include "platform/link/link_open.h"
#include "platform/link_settings.h"

namespace verdax {

void HostLink::OpenPort(int16_t portSpec, int16_t&, int16_t, int16_t, int32_t baud,
                        int16_t handshake, int16_t) {
  // Closing comes first, so a failed open or port 0 never leaves the previous stream in use.
  ClosePort();
  openProblem_.clear();
  openProblemKind_ = PortProblem::kNone;
  if (portSpec == 0) return;
  const std::string name = LinkSettingName(portSpec);
  const auto setting = LinkSettingFor(portSpec, environment_);
  // Set ahead of the checks, so the early returns below report a failure; only a built stream puts
  // it back to kNone.
  openProblemKind_ = PortProblem::kNotOpened;
  if (!setting) {
    openProblemKind_ = PortProblem::kNotSet;
    openProblem_ = name.empty() ? "Link for port " + std::to_string(portSpec) + " not opened: no such port"
                                : "Link " + name + " not opened: not set";
    return;
  }
  const std::string notOpened = "Link " + name + "=" + *setting + " not opened: ";
  const auto address = ParseLinkSetting(*setting);
  if (!address) {
    openProblem_ = notOpened + "not a link setting";
    return;
  }
  OpenedStream opened = OpenLinkStream(*address, baud, handshake);
  if (!opened.ends) {
    openProblem_ = notOpened + opened.problem;
    return;
  }
  // The limit has to be in the ends before the StreamLink is built from them.
  opened.ends->stalledMs = stalledMs_;
  stream_ = std::make_unique<StreamLink>(*opened.ends);
  openProblemKind_ = PortProblem::kNone;
}

HandleKind HostLink::InheritedHandle(int handle) const { return DescribeDescriptor(handle); }

void HostLink::SendText(std::string_view bytes) {
  if (stream_) stream_->Send(bytes);
}

int16_t HostLink::DataWaiting() { return stream_ && stream_->DataWaiting() ? -1 : 0; }

int16_t HostLink::ReadByte() { return stream_ ? static_cast<int16_t>(stream_->ReadByte()) : 0; }

void HostLink::FlushInput() {
  if (stream_) stream_->FlushInput();
}

// A closed port gives 0, so this alone does not tell that a line is up.
int16_t HostLink::CarrierLost() { return stream_ && stream_->CarrierLost() ? -1 : 0; }

// Destroys the stream, so a pointer taken earlier from Stream() dangles afterwards.
void HostLink::ClosePort() { stream_.reset(); }

int HostLink::InputDescriptor() const { return stream_ ? stream_->InputDescriptor() : -1; }

int HostLink::PendingOutputDescriptor() const {
  return stream_ ? stream_->PendingOutputDescriptor() : -1;
}

void HostLink::Service() {
  if (stream_) stream_->Pump();
}

void HostLink::Slept() {
  if (stream_) stream_->Slept();
}

std::unique_ptr<SerialLink> MakeHostLink(const Environment& environment) {
  return std::make_unique<HostLink>(environment);
}

}  // namespace verdax
