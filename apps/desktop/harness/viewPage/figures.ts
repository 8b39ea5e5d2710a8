// The figures of one load that the benchmark page leaves for the benchmark.

export interface LoadFigures {
  parse: number;
  mapping: number;
  render: number;
  layout: number;
  paint: number;
  elements: number;
  /** The panels with the most elements, largest first: [name, element count]. */
  largestPanels: [string, number][];
}
