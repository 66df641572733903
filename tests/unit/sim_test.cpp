// SPDX-License-Identifier: GPL-2.0-only
// The simulated kernel's own checks: they must catch what they claim to.

#include "fixture.h"

#include "sim/state.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

class SimChecks : public ::testing::Test {
protected:
	void SetUp() override { sim::reset(); }
	void expect_one(const char *what)
	{
		EXPECT_THAT(sim::violations(), ElementsAre(HasSubstr(what)));
		sim::clear_violations();
	}
};

TEST_F(SimChecks, LockMisuseIsCaught)
{
	host_spin_lock_bh();
	host_spin_lock_bh();
	expect_one("taken twice");
	host_spin_unlock_bh();
	host_spin_unlock_bh();
	expect_one("without spin_lock_bh");

	host_mutex_lock();
	host_mutex_lock();
	expect_one("IoctlSetLedMutex taken twice");
	host_mutex_unlock();
	host_mutex_unlock();
	expect_one("without the mutex");

	host_spin_lock();	// the plain form belongs to the timer
	expect_one("plain spin_lock in process context");
	host_spin_unlock();

	// Code that needs the caller's lock: fine under either form, caught
	// without it.
	host_spin_assert_held();
	expect_one("spin_led_lock not held");
	host_spin_lock_bh();
	host_spin_assert_held();
	host_spin_unlock_bh();
	EXPECT_THAT(sim::violations(), SizeIs(0));
}

TEST_F(SimChecks, SleepingUnderTheSpinLockIsCaught)
{
	uint8_t b;
	host_spin_lock_bh();
	host_mutex_lock();
	expect_one("sleeping function called from invalid context: mutex_lock");
	host_copy_from_user(&b, 0x10000, 1);
	expect_one("copy_from_user");
	host_copy_to_user(0x10000, &b, 1);
	expect_one("copy_to_user");
	host_spin_unlock_bh();
	host_mutex_unlock();
	EXPECT_THAT(sim::violations(), SizeIs(0));
}

TEST_F(SimChecks, TimerRulesAreChecked)
{
	host_timer_add(5);
	expect_one("before it was set up");
	host_timer_setup();
	host_timer_add(sim::jiffies() + 1);
	host_timer_add(sim::jiffies() + 2);
	expect_one("pending timer");
}

TEST_F(SimChecks, TimerRunsOncePerTickInExpiryOrder)
{
	host_timer_setup();
	host_timer_add(sim::jiffies() + 3);
	sim::advance(2);
	EXPECT_EQ(sim::timer_runs(), 0u);
	sim::advance(1);
	EXPECT_EQ(sim::timer_runs(), 1u);
	// The pass re-armed itself one second ahead.
	EXPECT_EQ(sim::timer_expires(), sim::jiffies() + 100);
	EXPECT_THAT(sim::violations(), SizeIs(0));
}

TEST_F(SimChecks, StartsFiveMinutesBeforeTheWrap)
{
	EXPECT_EQ(sim::jiffies(), 0u - 30000u);
	EXPECT_EQ(host_hz(), 100u);
}

TEST_F(SimChecks, UserCopiesStopAtTheFirstBadPage)
{
	sim::map(0x10000, 4096, sim::perm::read_write);
	uint8_t src[16], dst[16];
	std::memset(src, 0x5A, sizeof(src));
	std::memset(dst, 0xEE, sizeof(dst));
	// 8 bytes fit before the unmapped page.
	EXPECT_EQ(host_copy_to_user(0x10000 + 4096 - 8, src, 16), 8u);
	EXPECT_EQ(host_copy_from_user(dst, 0x10000 + 4096 - 8, 16), 8u);
	EXPECT_EQ(dst[7], 0x5A);
	EXPECT_EQ(dst[8], 0);	// the rest is zeroed
	// Ranges outside user space are refused untried.
	EXPECT_EQ(host_copy_from_user(dst, sim::user_top - 4, 8), 8u);
	EXPECT_EQ(host_copy_to_user(~0ul - 3, src, 8), 8u);
	sim::map(0x20000, 4096, sim::perm::read);
	EXPECT_EQ(host_copy_to_user(0x20000, src, 4), 4u);
	EXPECT_EQ(host_copy_from_user(dst, 0x20000, 4), 0u);
}

TEST_F(SimChecks, SeqFileOutputOverflowsLikeTheKernels)
{
	struct seq_file m;
	m.buf.assign(8, 'x');
	m.composing = true;
	host_seq_printf(&m, "%d", 123);
	EXPECT_EQ(m.count, 3u);
	// Text that does not fit whole marks the buffer overflowed.
	host_seq_puts(&m, "abcde");
	EXPECT_EQ(m.count, m.buf.size());
	host_seq_puts(&m, "z");
	EXPECT_EQ(m.count, m.buf.size());
	EXPECT_EQ(std::string(m.buf.data(), 3), "123");
	EXPECT_THAT(sim::violations(), SizeIs(0));
	m.composing = false;
	host_seq_puts(&m, "late");
	expect_one("outside the report's composition");
}

} // namespace
