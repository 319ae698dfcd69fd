// Certificates, checked and given by the coupler with its SAM. Their
// replies carry one status byte at 4 and the data from 5.
#include <string>

#include "cards/calypso/calypso.h"
#include "link/command.h"
#include "link/trace.h"

namespace tavcpl::calypso {
namespace {

// KeyType, Param and the buffer's length come before it; the check adds the
// certificate's length, the give the length asked for.
constexpr size_t kCertificateFrame = 4;
// LEN of a reply with the status byte and nothing else.
constexpr uint8_t kCertStatusLen = 3;
constexpr size_t kCertStatusOffset = 4;
constexpr size_t kCertDataOffset = 5;
// LEN - 3 is at most 251; the caller's buffer holds 252.
constexpr size_t kCertificateMax = 252;

// A dump of n bytes the caller may have left null (then nothing is read).
std::string dump_or_empty(const uint8_t* p, size_t n) { return trace::on() && p ? trace::hex(p, n) : std::string(); }

}  // namespace
}  // namespace tavcpl::calypso

using namespace tavcpl;
using namespace tavcpl::calypso;

extern "C" CPL_EXPORT ResultCode CPL_API CheckCertificate(uint8_t keyType, uint8_t param, uint8_t bufferLength,
                                                          const uint8_t* buffer, uint8_t certificateLength,
                                                          const uint8_t* certificate, uint8_t* certStatus) {
    Command cmd{"CheckCertificate(KeyType: %02X-Param: %02X-Buffer: %s-Certificat: %s)", keyType, param,
                dump_or_empty(buffer, bufferLength).c_str(), dump_or_empty(certificate, certificateLength).c_str()};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if ((bufferLength && !buffer) || (certificateLength && !certificate) || !certStatus) return cmd.finish(RCPL_Fail);
    if (!fits(kCertificateFrame, size_t(bufferLength) + certificateLength)) return cmd.finish(RCPL_Fail);

    Frame f{kClassCertificate, kCmdCheckCertificate};
    f << keyType << param << bufferLength << bytes(buffer, bufferLength) << certificateLength
      << bytes(certificate, certificateLength);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (r.len() < kCertStatusLen) return cmd.finish(RCPL_DataWrong);

    *certStatus = r[kCertStatusOffset];
    if (cmd.tracing()) cmd.trace("CheckCertificate(Status: %s )", trace::hex(certStatus, 1).c_str());
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API GiveCertificate(uint8_t keyType, uint8_t param, uint8_t bufferLength,
                                                         const uint8_t* buffer, uint8_t lngCertificat,
                                                         uint8_t* certificate, uint8_t* certStatus) {
    Command cmd{"GiveCertificate(KeyType: %02X-Param: %02X-Buffer: %s-LngCertificat: %02X)", keyType, param,
                dump_or_empty(buffer, bufferLength).c_str(), lngCertificat};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if ((bufferLength && !buffer) || !certificate || !certStatus) return cmd.finish(RCPL_Fail);
    if (!fits(kCertificateFrame, bufferLength)) return cmd.finish(RCPL_Fail);

    Frame f{kClassCertificate, kCmdGiveCertificate};
    f << keyType << param << bufferLength << bytes(buffer, bufferLength) << lngCertificat;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (r.len() < kCertStatusLen) return cmd.finish(RCPL_DataWrong);

    const size_t n = r.copy(kCertDataOffset, r.len() - kCertStatusLen, certificate, kCertificateMax);
    *certStatus = r[kCertStatusOffset];
    // the closing text keeps the check's name, as the log has always shown it
    if (cmd.tracing())
        cmd.trace("CheckCertificate(Status: %s - Cerificat: %s )", trace::hex(certStatus, 1).c_str(),
                  trace::hex(certificate, n).c_str());
    return cmd.finish(RCPL_Ok);
}
