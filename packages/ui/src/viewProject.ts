// The project the drawn view is of. A windowed list keeps its place and the
// heights it measured for as long as it shows the same content, and a list's
// content is its project's, or a part of it (an artifact's draft, a pair of
// its versions). The shell sets it from the view.

import { createContext, useContext } from 'react';

export const ViewProjectContext = createContext('');

/** The id of the project the drawn view is of; empty for a view of none. */
export function useViewProject(): string {
  return useContext(ViewProjectContext);
}
