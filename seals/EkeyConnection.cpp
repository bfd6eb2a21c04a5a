// Placeholder bodies: every operation fails until the device layer lands.
#include "seals/EkeyConnection.h"

const EkeyKindInfo* FindEkeyKind(int) { return nullptr; }

EkeyConnection::EkeyConnection(int) : directory_(EmptySealDirectory()) {}
EkeyConnection::~EkeyConnection() {}
EkeyResult EkeyConnection::ListDevices() { return EkeyResult::NoModule; }
std::wstring EkeyConnection::DeviceName(int) const { return std::wstring(); }
EkeyResult EkeyConnection::TokenLabel(int, std::wstring&) const { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::SelectPkcs11(int, bool) { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::SelectVendor(int) { return EkeyResult::NoModule; }
void EkeyConnection::Close() {}
EkeyResult EkeyConnection::Login(const char*, bool, EkeyLoginInfo*) { return EkeyResult::NoModule; }
void EkeyConnection::Logout() {}
EkeyResult EkeyConnection::IsBlank(bool&) { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::ReadKeyInformation(KeyInformationRecord&) { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::ReadOwnerAndUnit(uint8_t (&)[kOwnerAndUnitSize]) { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::KeySerial(std::wstring&) { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::KeyHolder(std::wstring&) { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::ReadDirectory() { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::SealName(int, std::wstring&) const { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::ReadSeal(int, std::vector<uint8_t>&) { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::ReadUnit(uint32_t, std::vector<uint8_t>&) { return EkeyResult::NoModule; }
EkeyResult EkeyConnection::StartWatching(EkeyWatchCallback, void*) { return EkeyResult::NoModule; }
void EkeyConnection::StopWatching() {}
bool EkeyConnection::Watching() const { return false; }

EkeyConnectOutcome ConnectEkey(EkeyConnection&, int, const char*, unsigned)
{
    EkeyConnectOutcome outcome;
    outcome.result = EkeyResult::NoModule;
    outcome.message = kEkeyMsgNoKey;
    return outcome;
}
