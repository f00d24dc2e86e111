// The moment the page's own script runs, as the web UI marks it.
performance.mark("tarvo:first-script");
