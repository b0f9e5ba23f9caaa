// What names the machine: the processor's model in each kernel's form of /proc/cpuinfo,
// and the real files of the machine the test runs on.

#include "diagnostics/MachineIdentity.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(MachineIdentityTest, TheProcessorModelComesFromTheFirstEntryInEachKernelsForm)
{
    struct Case {
        const char* name;
        QByteArray cpuinfo;
        QString model;
    };
    const Case cases[] = {
        {"x86-64", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 154\n"
                   "model name\t: 12th Gen Intel(R) Core(TM)  i7-1260P\nflags\t\t: fpu vme\n\n"
                   "processor\t: 1\nmodel name\t: Another\n",
         QStringLiteral("12th Gen Intel(R) Core(TM) i7-1260P")},
        {"arm64, an ARM core", "processor\t: 0\nBogoMIPS\t: 108.00\nFeatures\t: fp asimd\nCPU implementer\t: 0x41\n"
                               "CPU architecture: 8\nCPU variant\t: 0x0\nCPU part\t: 0xd08\nCPU revision\t: 3\n\n",
         QStringLiteral("ARM Cortex-A72")},
        {"arm64, a core of another designer", "processor\t: 0\nCPU implementer\t: 0x51\nCPU part\t: 0x802\n",
         QStringLiteral("Qualcomm part 0x802")},
        {"arm64, an unknown designer", "processor\t: 0\nCPU implementer\t: 0x7a\nCPU part\t: 0x1\n",
         QStringLiteral("CPU implementer 0x7a part 0x001")},
        {"arm32", "processor\t: 0\nmodel name\t: ARMv7 Processor rev 4 (v7l)\nCPU implementer\t: 0x41\n",
         QStringLiteral("ARMv7 Processor rev 4 (v7l)")},
        // Only the first processor's entry counts.
        {"a model name only further down", "processor\t: 0\nvendor_id\t: X\n\nprocessor\t: 1\nmodel name\t: Y\n",
         QString()},
        {"empty", "", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MachineIdentity::processorModelOf(c.cpuinfo), c.model) << c.name;
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
// /proc/cpuinfo gives its size as 0: a reader that trusts the size or QFile::atEnd()
// reads nothing of it.
TEST(MachineIdentityTest, ThisMachinesProcessorHasAModel)
{
    const QString cpu = MachineIdentity::processorModel();
    EXPECT_FALSE(cpu.isEmpty());
    EXPECT_TRUE(MachineIdentity::machineModel().endsWith(cpu)) << MachineIdentity::machineModel().toStdString();
}
#endif

} // namespace
} // namespace kb
