// Device channels: KYBD: reads standard input, SCRN: writes standard output,
// NULL: swallows writes, LPT1:-LPT3: write to the printers and COM1:-COM2:
// read and write the serial ports; printers and ports are the host's device
// paths, opened on first use. Settings after the colon are ignored. A device
// used in a direction it does not have gives 54, so reading NULL: is as
// wrong as reading a printer, and no device has records.
#include "fileio/channel.h"

namespace bday::fileio {

bool DeviceCanRead(Device device) {
  switch (device) {
    case Device::kKeyboard:
    case Device::kSerial1:
    case Device::kSerial2:
      return true;
    default:
      return false;
  }
}

bool DeviceCanWrite(Device device) {
  return device != Device::kKeyboard;
}

std::string_view DeviceUnit(Device device) {
  switch (device) {
    case Device::kPrinter1:
      return "LPT1";
    case Device::kPrinter2:
      return "LPT2";
    case Device::kPrinter3:
      return "LPT3";
    case Device::kSerial1:
      return "COM1";
    case Device::kSerial2:
      return "COM2";
    default:
      return {};
  }
}

ErrorNumber FileChannels::DeviceHandle(Channel& channel, bool for_writing, Handle* handle) {
  if (for_writing ? !DeviceCanWrite(channel.device) : !DeviceCanRead(channel.device)) {
    return kWrongDirection;
  }
  if (channel.device == Device::kKeyboard) {
    *handle = host_.StandardInput();
  } else if (channel.device == Device::kScreen) {
    *handle = host_.StandardOutput();
  } else {
    if (channel.handle < 0) {
      const bool serial = channel.device == Device::kSerial1 || channel.device == Device::kSerial2;
      const int error = host_.Open(
          host_.DevicePath(DeviceUnit(channel.device)),
          serial ? OpenHow::kReadWriteExisting : OpenHow::kWriteTruncateExisting, &channel.handle);
      if (error != 0) {
        channel.handle = -1;
        const ErrorNumber number = host_.ErrorNumberFor(error);
        // No node for the unit means no such unit: a hardware failure (57),
        // never a missing file, which the run would pass over.
        if (number == kFileNotFound || number == kPathNotFound) return kDeviceError;
        return number;
      }
      channel.owns_handle = true;
    }
    *handle = channel.handle;
  }
  return kOk;
}

}  // namespace bday::fileio
