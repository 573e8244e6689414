import './App.css';

const PRODUCT_NAME = 'TevkPDF';

// The application frame: it fills the window and will hold the providers,
// routes and workbench. For now it only shows the product name.
export default function App() {
  return (
    <div className="app-frame" data-testid="app-frame">
      {PRODUCT_NAME}
    </div>
  );
}
