// Imported first by the entry, so it runs before any other module of the bundle: the moment the page's
// own script starts, for the benchmarks that compare it with other engines and pages.
performance.mark("tarvo:first-script");
