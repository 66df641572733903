// SPDX-License-Identifier: GPL-2.0-only
// Simulated kernel: user memory, page by page, and the module's copies.

#include "sim/state.h"

#include <cstring>
#include <stdexcept>

namespace sim {

using detail::s;

namespace {

detail::page *find_page(unsigned long addr)
{
	auto it = s.mem.pages.find(addr / page_size);
	return it == s.mem.pages.end() ? nullptr : &it->second;
}

detail::page &mapped_page(unsigned long addr, const char *what)
{
	detail::page *pg = find_page(addr);
	if (!pg)
		throw std::logic_error(what);
	return *pg;
}

} // namespace

bool detail::access_ok(unsigned long addr, unsigned long n)
{
	return n <= user_top && addr <= user_top - n;
}

unsigned long detail::user_read(void *dst, unsigned long src, unsigned long n)
{
	auto *d = static_cast<uint8_t *>(dst);
	unsigned long done = 0;

	if (!access_ok(src, n)) {
		std::memset(dst, 0, n);
		return n;
	}
	for (; done < n; done++) {
		page *pg = find_page(src + done);
		if (!pg || pg->p == perm::none)
			break;
		d[done] = pg->bytes[(src + done) % page_size];
	}
	std::memset(d + done, 0, n - done);
	return n - done;
}

unsigned long detail::user_write(unsigned long dst, const void *src, unsigned long n)
{
	auto *b = static_cast<const uint8_t *>(src);
	unsigned long done = 0;

	if (!access_ok(dst, n))
		return n;
	for (; done < n; done++) {
		page *pg = find_page(dst + done);
		if (!pg || pg->p != perm::read_write)
			break;
		pg->bytes[(dst + done) % page_size] = b[done];
	}
	return n - done;
}

void map(unsigned long addr, unsigned long len, perm p)
{
	for (unsigned long pg = addr / page_size; pg <= (addr + len - 1) / page_size; pg++) {
		if (p == perm::none)
			s.mem.pages.erase(pg);
		else
			s.mem.pages[pg].p = p;
	}
}

void poke(unsigned long addr, const void *src, unsigned long len)
{
	auto *b = static_cast<const uint8_t *>(src);
	for (unsigned long i = 0; i < len; i++)
		mapped_page(addr + i, "poke into an unmapped page")
			.bytes[(addr + i) % page_size] = b[i];
}

void peek(unsigned long addr, void *dst, unsigned long len)
{
	auto *b = static_cast<uint8_t *>(dst);
	for (unsigned long i = 0; i < len; i++)
		b[i] = mapped_page(addr + i, "peek from an unmapped page")
			       .bytes[(addr + i) % page_size];
}

uint32_t user_copies() { return s.mem.user_copies; }

} // namespace sim

using sim::detail::s;

extern "C" {

uint32_t host_copy_from_user(void *dst, unsigned long usrc, uint32_t n)
{
	sim::detail::might_sleep("copy_from_user");
	sim::detail::maybe_interleave();
	s.mem.user_copies++;
	return sim::detail::user_read(dst, usrc, n);
}

uint32_t host_copy_to_user(unsigned long udst, const void *src, uint32_t n)
{
	sim::detail::might_sleep("copy_to_user");
	sim::detail::maybe_interleave();
	s.mem.user_copies++;
	return sim::detail::user_write(udst, src, n);
}

} // extern "C"
