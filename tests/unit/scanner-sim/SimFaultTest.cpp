// Faults on demand: refusals, silence, dropped links, wrong CRCs, differing second
// readings, and the switch into flash mode that goes through a re-enumeration.
#include "SimHarness.h"

namespace {

TEST(SimFaultTest, RefusalAndSilenceHitOnlyTheNamedRequest)
{
    SimHarness sim;
    // As used here, --refuse takes command:request:status and --silence takes command:request,
    // with '*' meaning every request.
    ASSERT_TRUE(sim.start({"--start-in-flash-mode", "--refuse", "erase:2:04", "--silence", "part-id:2",
                           "--refuse", "counter:*:0F"}));
    EXPECT_EQ(sim.exchange("0U#02", 2), "01");
    // For the erase request 0U%, only the second of three answers 04; the first and third answer
    // 01.
    EXPECT_EQ(sim.exchange("0U%", 2), "01");
    EXPECT_EQ(sim.exchange("0U%", 2), "04");
    EXPECT_EQ(sim.exchange("0U%", 2), "01");
    EXPECT_EQ(sim.exchange("0U\"", 14), "00000101809188");
    sim.send(bytesOf("0U\""));
    // The second part-id request gets no byte within 500 ms, and the third answers just as the
    // first did.
    EXPECT_TRUE(sim.receive(1, 500).empty());
    EXPECT_EQ(sim.exchange("0U\"", 14), "00000101809188");
    // With '*', every counter request is refused with 0F.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(sim.exchange("0U,", 2), "0F");
}

TEST(SimFaultTest, WrongCrcForASectionForTheFirstReadings)
{
    SimHarness sim;
    ASSERT_TRUE(sim.start({"--start-in-flash-mode", "--bad-crc", "2:2"}));
    EXPECT_EQ(sim.exchange("0U#01", 2), "01");
    const std::string other = sim.exchange("0U$", 6);
    // Section 1 reads the same twice, so the fault applies only to the section it names.
    EXPECT_EQ(sim.exchange("0U$", 6), other);  // section 1 is not touched
    EXPECT_EQ(sim.exchange("0U#02", 2), "01");
    const std::string first = sim.exchange("0U$", 6);
    const std::string firstCrc32 = sim.exchange("0U+", 10);
    const std::string right = sim.exchange("0U$", 6);
    const std::string rightCrc32 = sim.exchange("0U+", 10);
    // The first 0U$ and 0U+ replies for section 2 differ from the later ones, and the later ones
    // then repeat.
    EXPECT_NE(first, right);
    EXPECT_NE(firstCrc32, rightCrc32);
    EXPECT_EQ(sim.exchange("0U$", 6), right);
}

TEST(SimFaultTest, SecondReadingsDiffer)
{
    struct Case {
        const char* command;
        const char* request;
        std::string first;
        std::string second;
    };
    // With --differ, the second reply differs from the first, and the third returns to the first.
    const Case cases[] = {
        {"part-number", "0U!", "497-3100200", "497-3100201"},
        {"serial", "0U/", "0512345678", "0512345679"},
        {"class-model", "0U0", "84001234", "84001235"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SimHarness sim;
        ASSERT_TRUE(sim.start({"--differ", c.command}));
        // The reply length is taken from the expected string.
        EXPECT_EQ(sim.exchange(c.request, c.first.size()), c.first);
        EXPECT_EQ(sim.exchange(c.request, c.second.size()), c.second);
        EXPECT_EQ(sim.exchange(c.request, c.first.size()), c.first);
    }
}

TEST(SimFaultTest, DroppedLinkComesBackUnderTheSameComLink)
{
    SimHarness sim;
    // --drop select:2 hangs up on the second select request, and the link is published again after
    // the 300 ms relink delay.
    ASSERT_TRUE(sim.start({"--start-in-flash-mode", "--drop", "select:2", "--relink-delay-ms", "300"}));
    EXPECT_EQ(sim.exchange("0U#02", 2), "01");
    sim.send(bytesOf("0U#02"));
    bool hungUp = false;
    // receive waits up to 2000 ms and reports through hungUp that the link closed.
    EXPECT_TRUE(sim.receive(2, 2000, &hungUp).empty());
    EXPECT_TRUE(hungUp);
    // The link is published again; the scanner kept its mode.
    ASSERT_TRUE(SimHarness::waitFor([&] { return sim.openClient(); }, 3000));
    EXPECT_EQ(sim.exchange("0U#02", 2), "01");
}

TEST(SimFaultTest, SwitchAnsweredWithReenumerationComesBackInFlashMode)
{
    SimHarness sim;
    ASSERT_TRUE(sim.start({"--reenumerate-on-switch", "--relink-delay-ms", "300"}));
    // Without --start-in-flash-mode, select answers 0F.
    EXPECT_EQ(sim.exchange("0U#02", 2), "0F");
    sim.send(bytesOf("0U "));
    bool hungUp = false;
    // The switch request 0U answers 00, and then the link hangs up before the re-enumeration.
    EXPECT_EQ(textOf(sim.receive(2, 2000)), "00");
    EXPECT_TRUE(sim.receive(1, 2000, &hungUp).empty());
    EXPECT_TRUE(hungUp);
    ASSERT_TRUE(SimHarness::waitFor([&] { return sim.openClient(); }, 3000));
    EXPECT_EQ(sim.exchange("0U#02", 2), "01");
    EXPECT_EQ(sim.exchange("0U ", 2), "01");  // in flash mode the switch is simply accepted
}

TEST(SimFaultTest, BadCommandLinesAreRefused)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--refuse", "erase:1"},        // no status
             {"--refuse", "wipe:1:04"},      // no such command
             {"--silence", "erase:0"},       // requests count from 1
             {"--differ", "erase"},          // only twice-read replies
             {"--ids", "00000101"},          // five bytes
             {"--bcc", "maybe"},
             {"--no-such-option", "1"},
         }) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        // runToEnd returns the simulator's exit status, which is 2 for every refused command line.
        EXPECT_EQ(SimHarness::runToEnd(args), 2);
    }
}

} // namespace
