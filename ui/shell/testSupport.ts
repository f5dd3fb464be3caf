// Loaded before every test file. The screens' tests wait for what the page shows after the stand-in
// website answers; on a machine whose every core is busy that can take several seconds, so the
// waits of Testing Library (findBy…, waitFor) give it as long as the test's own limit allows.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 15_000 });
