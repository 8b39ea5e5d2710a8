/** The product name; also the window and page title. */
export const PRODUCT_NAME = 'Folioxen Studio';
