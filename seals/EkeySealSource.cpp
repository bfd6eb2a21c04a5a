/*
 * Reads one seal from the only key plugged in, without any dialog. It checks the kind, lists the
 * devices, connects with the caller's PIN, checks the key's flags, then reads the serial, the seal
 * directory and the chosen package, in that order. Last, it opens the package with the seal
 * password. Every failure returns through Failed, which empties `load`, so the caller sees either
 * a complete load or none. Key serial, holder, user and flags are copied into `load` only after
 * the package has opened.
 */
#include "seals/EkeySealSource.h"

#include <cstring>

#include "platform/Platform.h"
#include "seals/SealPackage.h"

namespace {

// Empties `load` so that no partly filled field reaches the caller. A result of Ok is turned into
// ModuleFailed, so an outcome that carries a message never reads as success. packageResult stays
// kPackageOpened unless the package itself failed to open.
EkeySealOutcome Failed(EkeyResult result, UINT message, EkeySealLoad& load, int packageResult = kPackageOpened)
{
    load = EkeySealLoad();
    EkeySealOutcome outcome;
    outcome.result = result == EkeyResult::Ok ? EkeyResult::ModuleFailed : result;
    outcome.message = message;
    outcome.packageResult = packageResult;
    return outcome;
}

// Maps an OpenPackage result to its message string. Any code not listed here, including unknown
// ones, is shown as a damaged package.
UINT PackageMessage(int result)
{
    switch (result) {
    case kPackageBadPassword:
        return kPackageMsgBadPassword;
    case kPackageBadVersion:
        return kPackageMsgBadVersion;
    case kPackageNoImage:
        return kPackageMsgNoMemory;
    default:
        return kPackageMsgDamaged;
    }
}

} // namespace

EkeySealOutcome LoadEkeySeal(const EkeySealRequest& request, EkeySealLoad& load)
{
    load = EkeySealLoad();
    // An unknown kind gets the same NoModule result and driver message as a module that will not
    // load.
    if (!FindEkeyKind(request.kind))
        return Failed(EkeyResult::NoModule, kEkeyMsgDriverFailed, load);
    EkeyConnection connection(request.kind);
    EkeyResult result = connection.ListDevices();
    if (result == EkeyResult::NoModule)
        return Failed(result, kEkeyMsgDriverFailed, load);
    // A listing that succeeds but finds zero devices is reported as NoDevice with the no-key
    // message.
    if (result != EkeyResult::Ok || connection.DeviceCount() == 0)
        return Failed(result == EkeyResult::Ok ? EkeyResult::NoDevice : result, kEkeyMsgNoKey, load);
    // With two or more keys there is no dialog to choose one, so the request is refused with the
    // select-key message instead of taking one.
    if (connection.DeviceCount() > 1)
        return Failed(EkeyResult::BadArgument, kEkeyMsgSelectKey, load);

    // Device 0 is the only one, since the count was checked to be exactly 1.
    EkeyConnectOutcome connected = ConnectEkey(connection, 0, request.pin,
                                               kEkeyWantLogin | kEkeyWantKeyInformation | kEkeyWantHolder);
    if (connected.result != EkeyResult::Ok)
        return Failed(connected.result, connected.message, load);
    // The key must be issued for seals: flag 16, or no flags at all.
    uint32_t flags = connected.keyInformation.flags;
    // For example, flags 0 and 0x10 pass, while 0x08 (bit 16 clear, but not zero) is rejected as
    // not genuine.
    if (flags != 0 && !(flags & 16))
        return Failed(EkeyResult::Damaged, kEkeyMsgNotGenuine, load);
    std::u16string serial;
    result = connection.KeySerial(serial);
    if (result != EkeyResult::Ok)
        return Failed(result, kEkeyMsgNoKey, load);

    result = connection.ReadDirectory();
    if (result != EkeyResult::Ok)
        return Failed(result, result == EkeyResult::NoDevice ? kEkeyMsgReadSealFailed : kEkeyMsgStoreFailed, load);
    int count = SealDirectoryCount(connection.Directory());
    if (count == 0)
        return Failed(EkeyResult::NotFound, kEkeyMsgNoSeals, load);
    int index = request.sealIndex;
    if (index < 0) {
        if (count != 1)
            return Failed(EkeyResult::BadArgument, kEkeyMsgBadSealIndex, load);
        // With a negative sealIndex and exactly one seal counted, index becomes the first entry
        // whose name is not empty.
        for (index = 0; SealDirectoryName(connection.Directory(), index).empty(); ++index) {
        }
    }
    // An index given by the caller must lie below kSealDirectoryEntries and name a seal; for
    // example, index 3 with an empty name is rejected.
    if (index >= kSealDirectoryEntries || SealDirectoryName(connection.Directory(), index).empty())
        return Failed(EkeyResult::BadArgument, kEkeyMsgBadSealIndex, load);
    // The password is checked after the index, so a bad index is reported first. A null or empty
    // password is both refused.
    if (!request.password || !*request.password)
        return Failed(EkeyResult::BadArgument, kEkeyMsgNoSealPassword, load);

    std::vector<uint8_t> package;
    result = connection.ReadSeal(index, package);
    if (result != EkeyResult::Ok)
        return Failed(result, kEkeyMsgReadSealFailed, load);
    UINT codePage = PackageCodePage(PlatformCodePage());
    // OpenPackage writes load.image and load.info directly; on failure Failed resets `load`, which
    // discards whatever it wrote.
    int opened = OpenPackage(package.data(), package.size(), request.password, codePage, load.image, load.info);
    if (opened != kPackageOpened)
        return Failed(EkeyResult::Damaged, PackageMessage(opened), load, opened);

    load.keySerial = serial;
    load.keyHolder = connected.keyHolder;
    load.authorisedUser = KeyInformationUser(connected.keyInformation);
    load.keyFlags = flags;
    load.interfaceType = connected.interfaceType;
    load.sealIndex = index;
    // A default outcome is Ok with message 0 and kPackageOpened.
    return EkeySealOutcome();
}
