#pragma once

#include <QByteArray>
#include <QString>

// What names this machine, read from the firmware tables and the processor list on the
// calling thread (small bounded reads). Each part is empty when it cannot be read, as in
// many virtual machines.
namespace kb::MachineIdentity {

// The firmware's system vendor and product name: "LENOVO 21CB".
QString firmwareModel();

// The first processor's model name: "Intel(R) Core(TM) i7-1260P".
QString processorModel();

// The first processor's model in the text of /proc/cpuinfo: its "model name", or on
// processors whose kernel lists none (arm64) the designer and part it names, as "ARM
// Cortex-A72" or "Qualcomm part 0x802"; empty when the text names neither. Pure.
QString processorModelOf(const QByteArray& cpuinfo);

// The parts that can be read, joined by " / ": "LENOVO 21CB / Intel(R) Core(TM) i7-1260P";
// "unknown" when none can. The encoder capacity cache is tied to this text.
QString machineModel();

} // namespace kb::MachineIdentity
