// The shipped library is the whole core, linked in full. Its load entry point is the toolchain's
// default one, which does nothing and reports success on every notification.
