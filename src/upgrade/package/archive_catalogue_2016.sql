-- The report "归档文件目录2016" that the upgrade imports into the simplified-document category
-- (archive_description_jh): the catalogue of archived files, one line per filed item, as the
-- filing rules for simplified (item-by-item) arrangement lay it out from 2016 on. A4
-- landscape; columns 件号, 责任者, 文号, 题名, 日期, 页数, 备注.
--
-- The package carries no report group: the import fills in the category it goes into and
-- adds the report's data source (SQL_SELECT, TABLES_NAME) for it, so those two settings are
-- not here. Columns are named, as in the demo data; booleans are '1'/'0', dates and times ISO
-- text. The build loads this into an empty archive schema and saves each table's rows as one
-- package file.

insert into report_index
    (report_id, report_group_id, report_name, report_type, report_version, creator, created_on,
     created_time, sort_no, is_default, modified_at, remark)
values
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', '', '归档文件目录2016', 1, 3.0, '技术支持部',
     '2016-11-21', '09:30:00', 3, '0', '2016-11-21 16:48:05',
     '简化整理（按件）归档文件目录，A4 横向，按年度、保管期限、件号排列');

-- The selection and order of the data source, and the designer's page settings.
insert into report_info (report_id, info_type, info_order, info_value, info_remark)
values
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 'SQL_WHERE', 1,
     'filing_year >= ''2016'' and item_no is not null', '自2016年起按件整理的文件'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 'SQL_ORDER', 1,
     'fonds_no, filing_year, retention_period, item_no', ''),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 'PAGE_TITLE', 1, '归档文件目录', ''),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 'ROWS_PER_PAGE', 1, '15', '每页15件'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 'PAGE_BREAK', 1, 'retention_period',
     '保管期限不同时另起一页'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 'PAGE_BREAK', 2, 'filing_year', null),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 'EMPTY_ROWS', 1, '1', '末页不足一页时补空行');

-- Millimetres. Between the margins the page is 257 mm wide; line_positions are the vertical
-- rules of the table: 件号 15, 责任者 35, 文号 35, 题名 105, 日期 25, 页数 15, 备注 27.
insert into report_format
    (report_id, page_kind, paper_name, paper_width, paper_height, orientation, margin_top,
     margin_bottom, margin_left, margin_right, title_height, row_height, rows_per_page,
     line_positions, print_scale, watermark, modified_at)
values
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 1, 'A4', 297.00, 210.00, 'L', 18, 15, 20, 20, 32.5,
     9.2, 15, '0,15,50,85,190,215,230,257', 1.000, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 2, 'A4', 297.00, 210.00, 'L', 18, 15, 20, 20, 12,
     9.2, 17, '0,15,50,85,190,215,230,257', 1.000, null, '2016-11-21 16:48:05');

-- Text items hold "@A" before their text; bound items name the field of
-- archive_description_jh they show; the rules under the headers have no content.
insert into report_data
    (report_id, item_id, item_serial, page_kind, data_description1, data_description2,
     bound_field, pos_left, pos_top, item_width, item_height, font_name, font_size, font_bold,
     text_align, border_width, picture, modified_at)
values
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 1, 201611210001, 1, '@A归档文件目录', '标题', null,
     88.50, 4.00, 80.00, 12.00, '黑体', 20, '1', 'C', 0, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 2, 201611210002, 1, '@A全宗号：', '标签', null,
     0.00, 19.00, 18.00, 7.00, '宋体', 10.5, '0', 'L', 0, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 3, 201611210003, 1, 'fonds_no', '全宗号', 'fonds_no',
     18.00, 19.00, 30.00, 7.00, '宋体', 10.5, '0', 'L', 0, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 4, 201611210004, 1, '@A年度：', '标签', null,
     95.00, 19.00, 14.00, 7.00, '宋体', 10.5, '0', 'L', 0, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 5, 201611210005, 1, 'filing_year', '年度',
     'filing_year', 109.00, 19.00, 20.00, 7.00, '宋体', 10.5, '0', 'L', 0, null,
     '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 6, 201611210006, 1, '@A保管期限：', '标签', null,
     190.00, 19.00, 22.00, 7.00, '宋体', 10.5, '0', 'L', 0, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 7, 201611210007, 1, 'retention_period', '保管期限',
     'retention_period', 212.00, 19.00, 45.00, 7.00, '宋体', 10.5, '0', 'L', 0, null,
     '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 8, 201611210008, 1, '@A件号', '表头', null,
     0.00, 27.00, 15.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 9, 201611210009, 1, '@A责任者', '表头', null,
     15.00, 27.00, 35.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 10, 201611210010, 1, '@A文号', '表头', null,
     50.00, 27.00, 35.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 11, 201611210011, 1, '@A题名', '表头', null,
     85.00, 27.00, 105.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 12, 201611210012, 1, '@A日期', '表头', null,
     190.00, 27.00, 25.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 13, 201611210013, 1, '@A页数', '表头', null,
     215.00, 27.00, 15.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 14, 201611210014, 1, '@A备注', '表头', null,
     230.00, 27.00, 27.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 15, 201611210015, 1, 'item_no', '件号', 'item_no',
     0.00, 37.00, 15.00, 9.20, '宋体', 10.5, '0', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 16, 201611210016, 1, 'responsible', '责任者',
     'responsible', 15.00, 37.00, 35.00, 9.20, '宋体', 10.5, '0', 'L', 0.5, null,
     '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 17, 201611210017, 1, 'doc_no', '文号', 'doc_no',
     50.00, 37.00, 35.00, 9.20, '宋体', 10.5, '0', 'L', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 18, 201611210018, 1, 'title', '题名', 'title',
     85.00, 37.00, 105.00, 9.20, '宋体', 10.5, '0', 'L', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 19, 201611210019, 1, 'doc_date', '日期', 'doc_date',
     190.00, 37.00, 25.00, 9.20, '宋体', 10.5, '0', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 20, 201611210020, 1, 'page_count', '页数',
     'page_count', 215.00, 37.00, 15.00, 9.20, '宋体', 10.5, '0', 'R', 0.5, null,
     '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 21, 201611210021, 1, 'remark', '备注', 'remark',
     230.00, 37.00, 27.00, 9.20, '宋体', 9, '0', 'L', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 22, 201611210022, 1, null, '表头下横线', null,
     0.00, 37.00, 257.00, 0.00, null, null, '0', null, 1, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 23, 201611210023, 1, '@A第 页', '页码', null,
     118.50, 186.00, 20.00, 6.00, '宋体', 9, '0', 'C', 0, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 24, 201611210024, 2, '@A件号', '表头', null,
     0.00, 0.00, 15.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 25, 201611210025, 2, '@A责任者', '表头', null,
     15.00, 0.00, 35.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 26, 201611210026, 2, '@A文号', '表头', null,
     50.00, 0.00, 35.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 27, 201611210027, 2, '@A题名', '表头', null,
     85.00, 0.00, 105.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 28, 201611210028, 2, '@A日期', '表头', null,
     190.00, 0.00, 25.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 29, 201611210029, 2, '@A页数', '表头', null,
     215.00, 0.00, 15.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 30, 201611210030, 2, '@A备注', '表头', null,
     230.00, 0.00, 27.00, 10.00, '宋体', 10.5, '1', 'C', 0.5, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 31, 201611210031, 2, null, '表头下横线', null,
     0.00, 10.00, 257.00, 0.00, null, null, '0', null, 1, null, '2016-11-21 16:48:05'),
    ('B7E14C2A90D34F1E8C5A6D7B2E9F0A13', 32, 201611210032, 2, '@A第 页', '页码', null,
     118.50, 186.00, 20.00, 6.00, '宋体', 9, '0', 'C', 0, null, '2016-11-21 16:48:05');
