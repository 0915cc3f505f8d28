// Lets a test see a failed allocation as NULL under AddressSanitizer
// instead of a report, as on the target.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}
